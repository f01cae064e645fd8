#pragma once
// The machine-readable outputs of `check`: the check JSON document and the parse-issue report.

#include <expected>
#include <span>
#include <string>

#include "kelm/model/analysis/check_result.h"

namespace kelm_cli::cli::handler::check {

// The report as indented JSON, without a final line feed; fails with the writer's text when a
// source file path is not UTF-8.
std::expected<std::string, std::string> check_report_json(const kelm::model::analysis::CheckResult& report);

// The parse-issue report: an indented JSON array, `[]` when empty, without a final line feed.
std::string parse_issue_report_json(std::span<const kelm::model::analysis::ParseIssueRecord> records);

}  // namespace kelm_cli::cli::handler::check
