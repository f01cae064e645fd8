#pragma once
// What the playset itself does not load at a path several mods ship: the game loads one copy of a
// file, so the definitions the other mods wrote there and the loaded copy lacks never load. The
// report lists them by mod, so that a modder sees what a whole-file copy (the merge's, where a
// file cannot be split by definition, or the playset's own, where the base game has no file)
// leaves out.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/analyze/merge_report.h"
#include "kelm/merge/plan/merge_plan.h"

namespace kelm::merge::output::materialize {

using MergeReportModVersions = std::map<std::string, std::string, std::less<>>;

// One leaf per definition a mod other than `loaded_mod` wrote at `path` that the loaded copy does
// not hold as it wrote it (against the base game's copy, when there is one, only the definitions
// the mod changed), naming the definition and its mod; none when a copy cannot be read.
std::vector<model::merge::LeafConflictDetail> unloaded_definition_leaves(const input::resolve::InputInventory& inventory,
                                                                         std::string_view path, std::string_view loaded_mod,
                                                                         const MergeReportModVersions& versions);

// "a, b, c and 9 more": the first names of a list, so that a reason stays short; the report's
// leaves name every one.
std::string first_names_text(std::span<const std::string> names);

// "vu-1.37-martyrdom: a, b; other: c": the definitions of `leaves` by mod.
std::string unloaded_definitions_text(std::span<const model::merge::LeafConflictDetail> leaves);

// One record per path that two or more mods ship and the base game lacks, where the copy the
// playset loads (the last mod's) leaves definitions of the others out: which copy loads and
// which definitions do not. The merge keeps what the playset does; the record informs. A path
// that a definition module of `plan` reads is recorded at the module's file, where its
// definitions stand in the output.
void record_unbased_shared_paths(const input::resolve::InputInventory& inventory, const model::merge::MergePlanResult& plan,
                                 const MergeReportModVersions& versions, model::merge::MergeReport& report);

}  // namespace kelm::merge::output::materialize
