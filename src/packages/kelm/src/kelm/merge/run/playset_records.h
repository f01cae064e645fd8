#pragma once
// What a merge run records about the plan and the playset before any unit is analysed: the
// plan's tallies, the retained paths it can answer for, the units it cannot merge, letter-case
// collisions, the dependency graph's warnings and overrides, and each mod's version and name.

#include <expected>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/playset/dependency/mod_dag.h"
#include "kelm/merge/transform/prepared_transformation.h"
#include "kelm/merge/plan/merge_plan.h"
#include "kelm/merge/analyze/merge_report.h"
#include "kelm/project/applied_dep_override.h"

namespace kelm::merge::run {

using ModTexts = std::map<std::string, std::string, std::less<>>;

// The unsupported-input tally and the definition-module counts of the plan.
void count_plan_entries(const model::merge::MergePlanResult& plan, model::merge::MergeReport& report);

// Every retained path must belong to a plan entry that the structural merge can answer for.
std::expected<void, error::MergeError> check_retained_paths(const model::merge::MergePlanResult& plan,
                                                            const std::set<std::string, std::less<>>& retained);

// One deferral per entry planned as a manual conflict.
void defer_unsupported_entries(const model::merge::MergePlanResult& plan, model::merge::MergeReport& report);

// One warning per group of game paths that differ only in letter case.
void warn_case_only_collisions(const input::resolve::InventoryDocuments& documents, model::merge::MergeReport& report);

// The graph's missing dependencies and cycles as warnings; dropped edges give none.
void warn_dependency_graph(const planning::dag::ModDag& dag, model::merge::MergeReport& report);

// The overrides whose dependency the mod declares, each once.
void apply_dependency_overrides(std::span<const project::AppliedDepOverride> overrides,
                                const planning::dag::ModDag& dag, model::merge::MergeReport& report);

std::string mod_id_of(const input::resolve::ResolvedMod& mod);
// The descriptor's version trimmed, "unknown" when there is none or it is blank.
ModTexts mod_versions(std::span<const input::resolve::ResolvedMod> mods);
// The descriptor's name, else the playset's name, else the mod id; names trimmed.
ModTexts mod_display_names(std::span<const input::resolve::ResolvedMod> mods);

// The mods' replace_path declarations, none when they are ignored.
std::set<std::string> mod_replaced_directories(std::span<const input::resolve::ResolvedMod> mods,
                                               const planning::dag::ModDag& dag, bool ignore_replace_path);

// The directories the output replaces: every module namespace of the plan and, unless they are
// ignored, the mods' replace_path declarations.
std::set<std::string> replaced_directories(const model::merge::MergePlanResult& plan,
                                           std::span<const input::resolve::ResolvedMod> mods,
                                           const planning::dag::ModDag& dag, bool ignore_replace_path);

// The withheld transformations that claim the entry: those it is one of
// (`transform::transformation_affects`).
std::vector<const transform::PreparedTransformation*> claiming_transformations(
    const model::merge::MergePlanEntry& entry, std::span<const transform::PreparedTransformation> withheld);

// Why a unit the transformations claim is not merged: each transformation by its name and
// identity, and what it waits on (its first review messages).
std::string withheld_transformation_reason(std::span<const transform::PreparedTransformation* const> claiming);

}  // namespace kelm::merge::run
