#pragma once
// The machine-readable outputs of `check`: the check JSON document and the parse-issue report.

#include <expected>
#include <string>

#include "model/analysis/check_result.h"

namespace kelm_cli::cli::handler::check {

// The report as indented JSON, without a final line feed; fails with the writer's text when a
// source file path is not UTF-8.
std::expected<std::string, std::string> check_report_json(const kelm::model::analysis::CheckResult& report);

}  // namespace kelm_cli::cli::handler::check
