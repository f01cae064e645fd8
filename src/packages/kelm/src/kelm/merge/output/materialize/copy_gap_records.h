#pragma once
// The report's record of what a copy the game does not load lacked and the merge kept: a mod's
// copy made for an older game lacks the definitions the game added since, while the copy the
// playset loads keeps them. Listed as information, once a mod and file, with the first names.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/analyze/merge_report.h"
#include "kelm/merge/output/materialize/unloaded_definitions.h"
#include "kelm/merge/plan/merge_plan.h"

namespace kelm::project {
struct ResolutionMap;
}

namespace kelm::merge::output::materialize {

// What `mod`'s copy (loading at `precedence`) of `file` lacks that `loaded_mod`'s copy, which the
// playset loads, keeps (`loaded_mod` empty: the playset loads them from other files of the
// folder), recorded at `report_path`, the file of the output that holds them.
model::merge::MergeReportConflictResolution copy_gap_record(std::string_view report_path, std::string_view mod,
                                                            std::uint64_t precedence, std::string_view file,
                                                            std::string_view loaded_mod,
                                                            std::span<const std::string> definitions,
                                                            const MergeReportModVersions& versions);

// The records of the per-path units the plan merges structurally (a definition module records its
// own as it loads its views): each mod copy of a base-game file, but the loaded one, that lacks
// definitions the loaded copy keeps.
void record_unloaded_copy_gaps(const input::resolve::InputInventory& inventory, const model::merge::MergePlanResult& plan,
                               const project::ResolutionMap& resolutions, const MergeReportModVersions& versions,
                               model::merge::MergeReport& report);

}  // namespace kelm::merge::output::materialize
