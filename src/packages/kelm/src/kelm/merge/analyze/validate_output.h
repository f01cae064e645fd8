#pragma once
// The "validate_output" stage: the merged output is checked as a mod of its own, in a
// throw-away playset beside it, and what the check found is counted into the report's
// validation record.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "kelm/check/check_options.h"
#include "kelm/input/base_game_data.h"
#include "kelm/input/config/config.h"
#include "kelm/input/request/input_request.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/model/analysis/check_result.h"
#include "kelm/merge/analyze/merge_report.h"

namespace kelm::merge::analyze {

struct ValidationRequest {
  kelm::input::config::Config settings;  // of the merge's input request
  std::optional<kelm::input::InstalledBaseSnapshotIdentity> base_snapshot_lease;
  std::optional<std::string> expected_base_identity;  // taken over by the check's request
  std::filesystem::path output_dir;
  bool include_game_base = true;  // handed on to the check
  // Asked between the check's stages; once it answers true the validation ends as cancelled.
  std::function<bool()> stop_requested;
};

// How the check runs; tests replace the pipeline.
using CheckRunner =
    std::function<model::analysis::CheckResult(const kelm::input::request::InputRequest&, check::CheckOptions)>;

std::expected<model::merge::MergeReportValidation, error::MergeError> validate_output(
    const ValidationRequest& request, const CheckRunner& run_check = {});

// How many findings carry one of the first `n` rule ids.
std::uint64_t count_matching_findings(std::span<const model::analysis::Finding> findings,
                                      std::span<const std::string_view> rule_ids, std::size_t n);

// The six counts of a check result.
model::merge::MergeReportValidation validation_counts(const model::analysis::CheckResult& result);

}  // namespace kelm::merge::analyze
