#pragma once
// A path whose output is one mod's whole file while other mods changed it too: an overlaid table
// or image, a file the merge could not take and copied, a localisation file it could not merge.
// The game loads that copy, as it does from the playset, and nothing the other mods wrote there;
// the report lists once, as information, which copy loads and what of the others does not: rows
// by key for a CSV table, definitions for a script file, the whole copy otherwise.

#include <string_view>

#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/analyze/merge_report.h"
#include "kelm/merge/output/materialize/unloaded_definitions.h"

namespace kelm::merge::output::materialize {

// Adds the record of `path`, whose output is `loaded_mod`'s copy, when another mod's copy holds
// changes (from the base game's file, where there is one) that the loaded copy lacks.
void record_winning_copy(const input::resolve::InputInventory& inventory, std::string_view path,
                         std::string_view loaded_mod, const MergeReportModVersions& versions,
                         model::merge::MergeReport& report);

// True when the report already names `path` as a whole file that one mod's copy fills.
bool whole_copy_recorded(const model::merge::MergeReport& report, std::string_view path);

}  // namespace kelm::merge::output::materialize
