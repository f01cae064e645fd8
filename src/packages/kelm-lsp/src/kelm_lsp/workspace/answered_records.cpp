#include "kelm_lsp/workspace/answered_records.h"

#include "kelm_lsp/navigation/cursor_context.h"
#include "kelm_lsp/navigation/missions.h"
#include "kelm_lsp/workspace/workspace_candidates.h"

#include <limits>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kelm_lsp {
namespace {

using kelm::model::semantic::ScalarAssignment;
using kelm::model::semantic::ScopeId;
using kelm::model::semantic::ScopeNode;
using kelm::model::semantic::SemanticIndex;
using kelm::model::semantic::SymbolKind;

template <class T>
void release(std::vector<T>& list) {
  std::vector<T>().swap(list);
}

// A mission file's root, its series (the blocks at its top level) and the blocks inside a
// series: the deepest scopes whose level the missions ask for.
constexpr std::size_t kMissionScopeDepth = 2;

void keep_mission_scopes(std::vector<ScopeNode>& scopes) {
  constexpr ScopeId kDropped = std::numeric_limits<ScopeId>::max();
  std::vector<ScopeId> renumbered(scopes.size(), kDropped);
  std::vector<std::size_t> depth(scopes.size(), 0);
  // Kept in place, each moved down to the next free position. A parent comes before its
  // children and lies in their file, so its depth and new position are known by then.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < scopes.size(); ++i) {
    const std::optional<ScopeId> parent = scopes[i].parent;
    if (parent) depth[i] = depth[*parent] + 1;
    if (depth[i] > kMissionScopeDepth || !is_mission_file(scopes[i].path.view())) continue;
    renumbered[i] = kept;
    if (kept != i) scopes[kept] = std::move(scopes[i]);
    ScopeNode& scope = scopes[kept++];
    scope.id = renumbered[i];
    if (parent) scope.parent = renumbered[*parent];
  }
  scopes.resize(kept);
  scopes.shrink_to_fit();
}

// The scalar assignments the navigation reads: flags set or tested, localisation keys named,
// missions named, and calls written `name = yes` or `name = no` of a scripted effect or trigger
// the index defines (references look for the calls of the definitions they resolve to).
void keep_navigated_assignments(SemanticIndex& index) {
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
  std::erase_if(index.scalar_assignments, [&](const ScalarAssignment& a) { return !navigated(a); });
  index.scalar_assignments.shrink_to_fit();
}

}  // namespace

void keep_answered_records(kelm::model::semantic::SemanticIndex& index) {
  release(index.key_usages);
  release(index.alias_usages);
  release(index.localisation_duplicates);
  keep_mission_scopes(index.scopes);
  keep_navigated_assignments(index);
  // These lists grew by doubling as the files were joined; the snapshot is only read from now on.
  index.symbol_definitions.shrink_to_fit();
  index.symbol_references.shrink_to_fit();
  index.resource_references.shrink_to_fit();
}

}  // namespace kelm_lsp
