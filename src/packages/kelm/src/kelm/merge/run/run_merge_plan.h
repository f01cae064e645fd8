#pragma once
// The body of one merge analysis: from the frozen plan to the analysed output below the staging
// root, with the finished report and the review summary. Everything it writes stays below the
// staging root; its progress goes to standard error.

#include <expected>
#include <optional>

#include "kelm/input/resolve/input_inventory.h"
#include "kelm/input/resolve/input_resolve_error.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/review/review_summary.h"
#include "kelm/merge/run/merge_request.h"
#include "kelm/merge/plan/merge_plan.h"
#include "kelm/merge/analyze/merge_report.h"

namespace kelm::merge::run {

// The inventory, or the error that ended input resolution (then the plan holds a message). The
// run frees the records of the inventory's mod snapshots that it no longer reads (all but their
// parse issues) once the playset findings are made.
struct RunInput {
  input::resolve::InputInventory* inventory = nullptr;
  std::optional<input::resolve::InputResolveError> error;
};

struct RunOutcome {
  review::ReviewSummary review;
  model::merge::MergeReport report;
};

// `analyzer` is the units' analysis (through the run's merge backend, or a test's own). A
// cancelled run ends with `Cancelled` before any metadata is written.
std::expected<RunOutcome, error::MergeError> run_merge_plan(const RunPaths& paths, const MergeRequest& request,
                                                            const RunInput& input,
                                                            const model::merge::MergePlanResult& plan,
                                                            const TransformState& transforms,
                                                            const UnitAnalyzer& analyzer, ProgressSink progress = {});

}  // namespace kelm::merge::run
