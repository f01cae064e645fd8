#include "kelm_lsp/workspace/answered_records.h"

#include "kelm_lsp/navigation/cursor_context.h"
#include "kelm_lsp/navigation/missions.h"
#include "kelm_lsp/workspace/workspace_candidates.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kelm_lsp {
namespace {

using kelm::model::semantic::ScalarAssignment;
using kelm::model::semantic::ScopeId;
using kelm::model::semantic::ScopeNode;
using kelm::model::semantic::SemanticIndex;
using kelm::model::semantic::SymbolKind;

// A mission file's root, its series (the blocks at its top level) and the blocks inside a
// series: the deepest scopes whose level the missions ask for.
constexpr std::size_t kMissionScopeDepth = 2;

// The kept scopes moved out of `scopes` into a list of their own, renumbered. A parent comes
// before its children and lies in their file, so its depth and new position are known by then.
std::vector<ScopeNode> take_mission_scopes(std::vector<ScopeNode>& scopes) {
  constexpr ScopeId kDropped = std::numeric_limits<ScopeId>::max();
  std::vector<ScopeId> renumbered(scopes.size(), kDropped);
  std::vector<std::size_t> depth(scopes.size(), 0);
  std::vector<ScopeNode> kept;
  for (std::size_t i = 0; i < scopes.size(); ++i) {
    const std::optional<ScopeId> parent = scopes[i].parent;
    if (parent) depth[i] = depth[*parent] + 1;
    if (depth[i] > kMissionScopeDepth || !is_mission_file(scopes[i].path.view())) continue;
    renumbered[i] = kept.size();
    ScopeNode& scope = kept.emplace_back(std::move(scopes[i]));
    scope.id = renumbered[i];
    if (parent) scope.parent = renumbered[*parent];
  }
  kept.shrink_to_fit();
  return kept;
}

// The scalar assignments the navigation reads, moved out of the index's list: flags set or
// tested, localisation keys named, missions named, and calls written `name = yes` or
// `name = no` of a scripted effect or trigger the index defines (references look for the calls
// of the definitions they resolve to).
std::vector<ScalarAssignment> take_navigated_assignments(SemanticIndex& index) {
  std::unordered_set<std::string_view> call_names;
  for (const auto& definition : index.symbol_definitions)
    if (definition.kind == SymbolKind::ScriptedEffect || definition.kind == SymbolKind::ScriptedTrigger)
      call_names.insert(definition.name);
  const auto navigated = [&](const ScalarAssignment& assignment) {
    const std::string_view key = assignment.key.view();
    const std::string_view value = assignment.value.view();
    return flag_kind(key) || in_localisation_key_context(key, value) || is_mission_reference_key(key) ||
           ((value == "yes" || value == "no") && call_names.contains(key));
  };
  // Half a million assignments: told apart on the pool, then moved in order.
  std::vector<ScalarAssignment>& all = index.scalar_assignments;
  std::vector<char> keep(all.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, all.size()), [&](const tbb::blocked_range<std::size_t>& range) {
    for (std::size_t i = range.begin(); i != range.end(); ++i) keep[i] = navigated(all[i]);
  });
  std::vector<ScalarAssignment> kept;
  kept.reserve(static_cast<std::size_t>(std::ranges::count(keep, char{1})));
  for (std::size_t i = 0; i < all.size(); ++i)
    if (keep[i]) kept.push_back(std::move(all[i]));
  return kept;
}

}  // namespace

void keep_answered_records(kelm::model::semantic::SemanticIndex& index) {
  std::vector<ScopeNode> scopes = take_mission_scopes(index.scopes);
  std::vector<ScalarAssignment> assignments = take_navigated_assignments(index);
  // What goes is freed in parallel pieces: millions of records, each holding shared texts.
  SemanticIndex dropped;
  dropped.key_usages = std::exchange(index.key_usages, {});
  dropped.alias_usages = std::exchange(index.alias_usages, {});
  dropped.localisation_duplicates = std::exchange(index.localisation_duplicates, {});
  dropped.scopes = std::exchange(index.scopes, std::move(scopes));
  dropped.scalar_assignments = std::exchange(index.scalar_assignments, std::move(assignments));
  dropped.clear();
  // These lists grew by doubling as the files were joined; the snapshot is only read from now on.
  index.symbol_definitions.shrink_to_fit();
  index.symbol_references.shrink_to_fit();
  index.resource_references.shrink_to_fit();
}

}  // namespace kelm_lsp
