#pragma once
// Applying one analysed merge unit by the strategy its plan entry names: copied, queued,
// overlaid, merged, generated or deferred, with the report's counters and lists, the output
// registry and the unit's review record brought up to date.

#include <cstdint>
#include <expected>
#include <string>

#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/output/materialize/unit_analysis.h"
#include "kelm/merge/output/materialize/unit_run_context.h"
#include "kelm/merge/plan/merge_plan.h"

namespace kelm::merge::output::materialize {

// Runs on the calling thread, one unit at a time in plan order. An analysis that does not fit
// the planned strategy, a generated unit without payload and every copy or write failure end
// the run.
std::expected<void, error::MergeError> apply_unit_strategy(const UnitRunContext& context, UnitRunRecords& records,
                                                           const model::merge::MergePlanEntry& entry,
                                                           UnitAnalysis&& analysis);

// Why a copy_through path is not written: the base game's own file, which the game loads
// anyway (unless reviewed or --include-base), or a path outside a retained-path evaluation.
enum class CopyThroughOmission : std::uint8_t { None, BasePassthrough, OutOfScope };
CopyThroughOmission copy_through_omission(const UnitRunContext& context, const std::string& path);

// A copy of the entry's highest-precedence contributor: the common fallback of the strategies.
std::expected<void, error::MergeError> copy_highest_precedence(const UnitRunContext& context,
                                                               const model::merge::MergePlanEntry& entry);

// Lists what of the other mods a copy of the entry's winner leaves out (`record_winning_copy`).
void record_copied_winner(const UnitRunContext& context, const model::merge::MergePlanEntry& entry,
                          model::merge::MergeReport& report);

// The structural_merge row of the strategy table.
std::expected<void, error::MergeError> apply_structural_merge(const UnitRunContext& context, UnitRunRecords& records,
                                                              const model::merge::MergePlanEntry& entry,
                                                              UnitAnalysis&& analysis);

}  // namespace kelm::merge::output::materialize
