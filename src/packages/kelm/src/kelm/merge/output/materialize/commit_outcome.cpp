/*
 * Condenses a merge report into counts and picks the command's exit status.
 */
#include "kelm/merge/output/materialize/commit_outcome.h"

namespace kelm::merge::output::materialize {

MergeOutcomeSummary summarize_report(const model::merge::MergeReport& report) {
  // Filled by position: the values must follow the order of MergeOutcomeSummary's fields.
  return {report.manual_conflict_count, report.unsupported_input_count, report.engine_failure_count,
          report.handler_resolutions.size(), report.generated_file_count, report.status};
}

std::uint32_t commit_exit_status(model::merge::MergeReportStatus status,
                                 const model::merge::MergeReportValidation& validation) {
  using model::merge::MergeReportStatus;
  // Tested first, so a blocked merge with one fatal validation error gives 1, not 2.
  if (status == MergeReportStatus::Fatal || validation.fatal_errors != 0) return 1;
  if (status == MergeReportStatus::Blocked || status == MergeReportStatus::PartialSuccess) return 2;
  return 0;
}

}  // namespace kelm::merge::output::materialize
