/*
 * Answers lookups over a bound overlap state: a definition's status, how one contributor declares
 * another, which definition a reference resolves to and the largest definition id recorded around
 * a scope. The queries only read what binding stored. `reference_winner` also needs the lookup
 * that `index_definitions` builds from the index, so that call must come first.
 */
#include "kelm/check/runtime/runtime_overlap_state.h"

#include <algorithm>

#include "kelm/util/assert.h"

namespace kelm::check::runtime {

std::string_view contributor_relation_name(ContributorRelation relation) {
  switch (relation) {
    case ContributorRelation::ModId:
      return "mod_id";
    case ContributorRelation::DescriptorName:
      return "descriptor_name";
    case ContributorRelation::None:
      break;
  }
  return "none";
}

OverlapStatus RuntimeOverlapState::status_of(std::uint64_t id) const {
  const auto it = overlap_statuses.find(id);
  return it == overlap_statuses.end() ? 0 : it->second;
}

std::optional<ContributorRelation> RuntimeOverlapState::contributor_relation(std::string_view declaring,
                                                                            std::string_view target) const {
  // Both cases are settled before the map is read, so nullopt is left to mean that no relation is
  // recorded.
  if (declaring == target || (base_contributor && target == *base_contributor)) return ContributorRelation::None;
  const auto it = relations.find({std::string(declaring), std::string(target)});
  if (it == relations.end()) return std::nullopt;
  return it->second;
}

void RuntimeOverlapState::index_definitions() {
  lookup_ = std::make_unique<game::eu4::script::reference::DefinitionLookup>(index);
}

std::optional<std::uint64_t> RuntimeOverlapState::reference_winner(
    const model::semantic::SymbolReference& reference) const {
  KELM_ASSERT(lookup_ != nullptr, "a bound runtime state has indexed its definitions");
  std::vector<std::size_t> candidates;
  switch (reference.kind) {
    case SymbolKind::ScriptedEffect:
    case SymbolKind::ScriptedTrigger:
      candidates = game::eu4::script::reference::matching_definition_indices(*lookup_, reference, reference.kind);
      break;
    case SymbolKind::Event: {
      const auto ids = lookup_->events_with_id(reference.name);
      candidates.assign(ids.begin(), ids.end());
      break;
    }
    default:
      return std::nullopt;
  }
  // Rank compares precedence first, then id: (2, 5) beats (1, 9) and (2, 7) beats (2, 5). A
  // position past the end of `definitions` ranks (0, 0), and an equal rank goes to the later
  // candidate.
  std::optional<std::uint64_t> winner;
  std::pair<std::uint64_t, std::uint64_t> best{0, 0};
  for (const auto position : candidates) {
    if (position < definitions.size() && !definitions[position].loaded) continue;
    std::pair<std::uint64_t, std::uint64_t> rank{0, 0};
    if (position < definitions.size()) rank = {definitions[position].precedence, definitions[position].id};
    if (!winner || rank >= best) {
      winner = position;
      best = rank;
    }
  }
  return winner;
}

std::optional<std::uint64_t> max_recorded_value(const RuntimeOverlapState& state, model::semantic::ScopeId scope) {
  if (state.scope_definitions.empty()) return std::nullopt;
  std::optional<model::semantic::ScopeId> current = scope;
  // The first scope with recorded ids ends the walk, even when an outer one holds a larger id:
  // with {3, 8} here and {12} in the parent the answer is 8.
  while (current) {
    const auto it = state.scope_definitions.find(*current);
    if (it != state.scope_definitions.end() && !it->second.empty())
      return *std::max_element(it->second.begin(), it->second.end());
    if (*current >= state.index.scopes.size()) return std::nullopt;
    current = state.index.scopes[*current].parent;
  }
  return std::nullopt;
}

}  // namespace kelm::check::runtime
