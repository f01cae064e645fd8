#pragma once
// What a successful commit hands back to the merge command: the report, the figures recorded
// beside it, and the exit status the command returns.

#include <cstdint>

#include "kelm/merge/analyze/merge_report.h"

namespace kelm::merge::output::materialize {

struct MergeOutcomeSummary {
  std::uint64_t manual_conflict_count = 0;
  std::uint64_t unsupported_input_count = 0;
  std::uint64_t engine_failure_count = 0;
  std::uint64_t handler_resolution_count = 0;
  std::uint64_t generated_file_count = 0;
  model::merge::MergeReportStatus status = model::merge::MergeReportStatus::Ready;
  friend bool operator==(const MergeOutcomeSummary&, const MergeOutcomeSummary&) = default;
};

// The figures of a finished report.
MergeOutcomeSummary summarize_report(const model::merge::MergeReport& report);

// 1 for a fatal status or a fatal error of the validation, else 2 for a blocked or partial status
// (the output keeps some of the playset's versions), else 0.
std::uint32_t commit_exit_status(model::merge::MergeReportStatus status,
                                 const model::merge::MergeReportValidation& validation);

struct CommitOutcome {
  model::merge::MergeReport report;
  MergeOutcomeSummary summary;
  model::merge::MergeReportValidation validation;
  std::uint32_t exit_code = 0;
};

}  // namespace kelm::merge::output::materialize
