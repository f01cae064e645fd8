#include "kelm_lsp/workspace/answered_records.h"

#include "kelm/game/eu4/analysis/modifier_reference_rule.h"
#include "kelm/game/eu4/analysis/visibility.h"
#include "kelm_lsp/navigation/cursor_context.h"
#include "kelm_lsp/navigation/missions.h"
#include "kelm_lsp/workspace/workspace_candidates.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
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

constexpr std::uint32_t kDropped = std::numeric_limits<std::uint32_t>::max();

// Flags, localisation keys, missions and modifiers: what the navigation reads whatever the index
// defines. A modifier's `name` field is told by its block, so `index` must still hold the
// assignment's scopes.
bool navigated_whatever_defined(const SemanticIndex& index, const ScalarAssignment& assignment) {
  const std::string_view key = assignment.key.view();
  return flag_kind(key) || in_localisation_key_context(key, assignment.value.view()) || is_mission_reference_key(key) ||
         kelm::game::eu4::analysis::modifier_statement_key(index, assignment);
}

// The blocks whose `name` field names a modifier: a kept `name` assignment is told by them.
bool opens_modifier_name(const ScopeNode& scope) {
  return kelm::game::eu4::analysis::modifier_name_form(scope.key.view()) ==
         kelm::game::eu4::analysis::ModifierNameForm::NameField;
}

// Erases the records from `kept` on, releasing their shared texts in parallel pieces first:
// hundreds of thousands of records, each holding several.
template <class Record>
void erase_tail(std::vector<Record>& records, std::size_t kept) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(kept, std::max(kept, records.size())),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) records[i] = Record{};
                    });
  records.erase(records.begin() + static_cast<std::ptrdiff_t>(kept), records.end());
}

// The kept scopes moved to the front of `scopes`, renumbered, and the rest erased: compacted in
// place, so that no second list is made while the whole one still lives. A parent comes before
// its children and lies in their file, so its depth and new position are known by then, and a
// kept scope never moves behind a position still to be read. Returns each old position's new
// one, `kDropped` for the scopes erased.
std::vector<std::uint32_t> keep_navigated_scopes(std::vector<ScopeNode>& scopes) {
  std::vector<std::uint32_t> renumbered(scopes.size(), kDropped);
  std::vector<std::uint8_t> depth(scopes.size(), 0);  // saturates far above the depth kept
  std::size_t kept = 0;
  for (std::size_t i = 0; i < scopes.size(); ++i) {
    const std::optional<ScopeId> parent = scopes[i].parent;
    if (parent) depth[i] = static_cast<std::uint8_t>(std::min<std::size_t>(depth[*parent] + 1, kMissionScopeDepth + 1));
    const bool mission_level = depth[i] <= kMissionScopeDepth && is_mission_file(scopes[i].path.view());
    if (!mission_level && !opens_modifier_name(scopes[i])) continue;
    renumbered[i] = static_cast<std::uint32_t>(kept);
    if (kept != i) scopes[kept] = std::move(scopes[i]);
    ScopeNode& scope = scopes[kept++];
    scope.id = renumbered[i];
    // A modifier block's parent is dropped, and nothing climbs from it.
    if (parent) scope.parent = renumbered[*parent] == kDropped ? std::nullopt : std::optional<ScopeId>(renumbered[*parent]);
  }
  erase_tail(scopes, kept);
  return renumbered;
}

// The kept assignments' scope ids follow their scopes; one whose scope is gone names none.
void renumber_assignment_scopes(std::vector<ScalarAssignment>& assignments, std::span<const std::uint32_t> renumbered) {
  for (ScalarAssignment& assignment : assignments)
    assignment.scope_id = assignment.scope_id < renumbered.size() && renumbered[assignment.scope_id] != kDropped
                              ? renumbered[assignment.scope_id]
                              : std::numeric_limits<ScopeId>::max();
}

// The scalar assignments the navigation reads, kept in order at the front of the index's list
// and the rest erased: flags set or tested, localisation keys, missions and modifiers named, and calls
// written `name = yes` or `name = no` of a scripted effect or trigger the index defines
// (references look for the calls of the definitions they resolve to).
void keep_navigated_assignments(SemanticIndex& index, const SemanticIndex* calls) {
  std::unordered_set<std::string_view> call_names;
  for (const SemanticIndex* defining : {static_cast<const SemanticIndex*>(&index), calls})
    if (defining)
      for (const auto& definition : defining->symbol_definitions)
        if (definition.kind == SymbolKind::ScriptedEffect || definition.kind == SymbolKind::ScriptedTrigger)
          call_names.insert(definition.name);
  const auto navigated = [&](const ScalarAssignment& assignment) {
    const std::string_view value = assignment.value.view();
    return navigated_whatever_defined(index, assignment) ||
           ((value == "yes" || value == "no") && call_names.contains(assignment.key.view()));
  };
  // Half a million assignments: told apart on the pool, then compacted in order.
  std::vector<ScalarAssignment>& all = index.scalar_assignments;
  std::vector<char> keep(all.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, all.size()), [&](const tbb::blocked_range<std::size_t>& range) {
    for (std::size_t i = range.begin(); i != range.end(); ++i) keep[i] = navigated(all[i]);
  });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (keep[i] && kept++ != i) all[kept - 1] = std::move(all[i]);
  erase_tail(all, kept);
}

}  // namespace

bool may_keep_assignment(const SemanticIndex& index, const ScalarAssignment& assignment) {
  const std::string_view value = assignment.value.view();
  return navigated_whatever_defined(index, assignment) || value == "yes" || value == "no";
}

void keep_joined_records(SemanticIndex& records) {
  namespace analysis = kelm::game::eu4::analysis;
  std::erase_if(records.key_usages, [](const kelm::model::semantic::KeyUsage& usage) {
    return !analysis::analyze_visibility_reads_key(usage.key);
  });
  std::erase_if(records.scalar_assignments, [&](const ScalarAssignment& assignment) {
    return !analysis::analyze_visibility_reads_assignment(assignment.key) && !may_keep_assignment(records, assignment);
  });
}

void keep_answered_records(kelm::model::semantic::SemanticIndex& index, const SemanticIndex* calls) {
  keep_navigated_assignments(index, calls);
  renumber_assignment_scopes(index.scalar_assignments, keep_navigated_scopes(index.scopes));
  // What goes is freed in parallel pieces: millions of records, each holding shared texts.
  SemanticIndex dropped;
  dropped.key_usages = std::exchange(index.key_usages, {});
  dropped.alias_usages = std::exchange(index.alias_usages, {});
  dropped.localisation_duplicates = std::exchange(index.localisation_duplicates, {});
  dropped.clear();
  // These lists grew by doubling as the files were joined, or lost most of their records; the
  // snapshot is only read from now on.
  index.scopes.shrink_to_fit();
  index.scalar_assignments.shrink_to_fit();
  index.symbol_definitions.shrink_to_fit();
  index.symbol_references.shrink_to_fit();
  index.resource_references.shrink_to_fit();
}

}  // namespace kelm_lsp
