#pragma once
// A unit too large for the run's whole memory budget is not merged: its estimate alone would
// pass what the run may hold, so analysing it could take the machine's memory. The playset's
// own files stay at its paths, as for any unit whose merge is not written, and the reason names
// the source file that makes the unit large. Long units are named by that file in progress
// lines too, since a definition module's output path says nothing of where its size comes from.

#include <cstdint>
#include <optional>
#include <string>

#include "kelm/merge/output/materialize/executor_memory.h"
#include "kelm/merge/output/materialize/unit_analysis.h"
#include "kelm/merge/plan/merge_plan.h"

namespace kelm::merge::run {

// Why the unit is not merged, when its estimate passes `budget`.
std::optional<std::string> over_budget_reason(const model::merge::MergePlanEntry& entry,
                                              const output::materialize::executor::UnitMemory& memory,
                                              std::uint64_t budget);

// The analysis of a unit that is not merged for `reason`: a file unit fails, a definition
// module is deferred; either way the playset's files are copied in its place.
output::materialize::UnitAnalysis over_budget_analysis(const model::merge::MergePlanEntry& entry, std::string reason);

// " (largest source {path} of mod {mod}, {size})", or nothing for a unit without sources.
std::string largest_source_note(const output::materialize::executor::UnitMemory& memory);

// The unit's output path, and for a definition module the note of its largest source.
std::string unit_label(const model::merge::MergePlanEntry& entry,
                       const output::materialize::executor::UnitMemory& memory);

}  // namespace kelm::merge::run
