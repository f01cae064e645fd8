#pragma once
// The report's record of how the merge mended a copy the game does not load: what it lacked that
// the loaded copy keeps (a mod's copy made for an older game lacks the definitions the game added
// since), the other versions it took from such a copy, and what it left out because the playset
// loads the name fewer times. Listed as information, once a mod and file, with the first names
// and the kelm.toml entry that decides otherwise.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/analyze/merge_report.h"
#include "kelm/merge/output/materialize/unloaded_definitions.h"
#include "kelm/merge/plan/merge_plan.h"
#include "kelm/merge/planning/dag_join/unloaded_copy_gaps.h"

namespace kelm::project {
struct ResolutionMap;
}
namespace kelm::merge::planning::dag_join {
class PlaysetNames;
}

namespace kelm::merge::output::materialize {

// How `mod`'s copy (loading at `precedence`) of `file` was mended against `loaded_mod`'s copy, which
// the playset loads (empty: it loads none), recorded at `report_path`, the file of the output that
// holds its definitions.
model::merge::MergeReportConflictResolution copy_gap_record(std::string_view report_path, std::string_view mod,
                                                            std::uint64_t precedence, std::string_view file,
                                                            std::string_view loaded_mod,
                                                            const planning::dag_join::CopyMending& mending,
                                                            const MergeReportModVersions& versions);

// The records of the per-path units the plan merges structurally (a definition module records its
// own as it loads its views): each mod copy of a base-game file, but the loaded one, that the
// merge mended.
void record_unloaded_copy_gaps(const input::resolve::InputInventory& inventory, const model::merge::MergePlanResult& plan,
                               const project::ResolutionMap& resolutions, const planning::dag_join::PlaysetNames* names,
                               const MergeReportModVersions& versions, model::merge::MergeReport& report);

}  // namespace kelm::merge::output::materialize
