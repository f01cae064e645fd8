#pragma once
// How one merge unit settles its conflicts: the rule handler every merge pass asks, the run's
// handler's decisions recorded as rules of the unit's resolution map for the next pass, and
// the records of the conflicts that survive.

#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "kelm/merge/backend/unit_conflict_descriptor.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/playset/dependency/mod_dag.h"
#include "kelm/merge/resolution/conflict_handler.h"
#include "kelm/merge/structured/tree_kernel/semantic_conflict.h"
#include "kelm/project/applied_dep_override.h"
#include "kelm/project/resolution/resolution_map.h"

namespace kelm::merge::backend {

// Mod id to the mod's display name.
using ModNames = std::map<std::string, std::string, std::less<>>;

// The handler of the unit's merge passes. Borrows `unit_resolutions`, which must outlive it.
// `definition_files` (borrowed) lets rules name the files a module's definitions come from.
resolution::conflict_handler::RuleConflictHandler unit_resolution_context(
    std::string_view unit_path, const planning::dag::ModDag& mod_dag,
    std::span<const project::AppliedDepOverride> dep_overrides, const project::ResolutionMap& unit_resolutions,
    const resolution::conflict_handler::DefinitionSourceFiles* definition_files = nullptr);

struct UnitAnswers {
  bool recorded = false;              // some decision became a rule
  std::vector<std::string> deferred;  // the conflict ids the user deferred
  // The definitions answered whole: written as the chosen mod has them, whatever lies inside.
  std::vector<resolution::conflict_view::DefinitionChoice> choices;
  std::vector<std::vector<std::string>> merged_inside;  // definitions answered "merge inside"
};

// Asks `handler` about each question of the views in order and records every decision as the
// rule of its conflict id in `unit_resolutions`, a later one replacing an earlier. An abort ends
// the whole merge: it fails as `Cancelled`, and what was persisted before stays.
std::expected<UnitAnswers, error::MergeError> resolve_unit_conflicts(
    std::string_view unit_path, std::span<const resolution::conflict_view::ConflictView> views,
    resolution::conflict_handler::ConflictHandler& handler, const std::filesystem::path& project_path,
    project::ResolutionMap& unit_resolutions, const resolution::conflict_handler::PersistFn& persist = {},
    const resolution::conflict_handler::DefinitionQuestion& whole = {},
    const resolution::conflict_handler::PersistChoiceFn& persist_choice = {});

// Marks conflicts the user deferred as deferred on purpose, as a "defer" rule would, unless a
// rule already decides them. Called after the last merge pass: the pass itself must not see them.
void record_deferrals(std::span<const std::string> conflict_ids, project::ResolutionMap& unit_resolutions);

// One descriptor per conflict, in order.
std::vector<UnitConflictDescriptor> describe_unresolved(std::string_view unit_path,
                                                        std::span<const structured::tree_kernel::SemanticConflict> conflicts,
                                                        const ModVersions& mod_versions);

// True when a rule naming the "defer" handler (in any letter case) decides every descriptor;
// false for none.
bool all_deferred_by_rules(std::string_view unit_path, std::span<const UnitConflictDescriptor> descriptors,
                           const project::ResolutionMap& unit_resolutions,
                           const resolution::conflict_handler::DefinitionSourceFiles* definition_files = nullptr);

// Puts each candidate's display name from `mod_names` on it, unless the name is blank.
void name_candidates(resolution::conflict_view::ConflictView& view, const ModNames& mod_names);

}  // namespace kelm::merge::backend
