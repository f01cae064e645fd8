#pragma once
// Writing a definition module whole or not at all: every output is staged in a private
// directory under the staging root's ".kelm", the staged set is checked as a whole, and only
// then moved into place and booked. Anything wrong removes the staged files, rolls the report
// back to its state before the unit and records the unit as deferred.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/output/materialize/unit_analysis.h"
#include "kelm/merge/output/materialize/unit_run_context.h"
#include "kelm/merge/plan/merge_plan.h"
#include "kelm/merge/analyze/merge_report.h"
#include "kelm/merge/review/review_unit.h"

namespace kelm::merge::output::materialize {

struct ModuleUnitResult {
  bool deferred = false;
  std::string text;  // the summary note, or the deferral's reason
  model::merge::DeferredUnitReason reason_class = model::merge::DeferredUnitReason::EngineFailure;
};

// ".kelm/module-stage-" and the first 16 hex digits of the BLAKE3 digest of the output path.
std::filesystem::path module_stage_directory(const std::filesystem::path& staging_root,
                                             model::game_path::GamePath output_path);

// Stages, checks and commits the module's outputs, or defers the whole unit, then records the
// unit in the review. Errors are fatal to the merge.
std::expected<ModuleUnitResult, error::MergeError> stage_definition_module(const UnitRunContext& context,
                                                                           UnitRunRecords& records,
                                                                           const model::merge::MergePlanEntry& entry,
                                                                           ModuleAnalysis&& analysis);

// What a deferral carries beyond its reason: the conflicts found, and whether the resolution
// rules deferred the module on purpose (which --force does not question).
struct ModuleDeferral {
  std::vector<model::merge::LeafConflictDetail> leaf_conflicts;
  bool deferred_by_rules = false;
};

// Removes whatever stands at the unit's outputs, counts and warns about the deferral and
// records it in the report.
std::expected<ModuleUnitResult, error::MergeError> defer_definition_module(const model::merge::MergePlanEntry& entry,
                                                                           const UnitRunContext& context,
                                                                           UnitRunRecords& records, std::string reason,
                                                                           model::merge::DeferredUnitReason reason_class,
                                                                           ModuleDeferral detail = {});

// The review's disposition of a unit deferred for `reason_class`.
review::ReviewDisposition disposition_of(model::merge::DeferredUnitReason reason_class);

}  // namespace kelm::merge::output::materialize
