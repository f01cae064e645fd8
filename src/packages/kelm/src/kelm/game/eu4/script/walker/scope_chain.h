#pragma once
// Walks up the scope tree by parent index, without copying. Parents always have smaller ids; a
// parent outside the list ends the walk, and the step bound keeps a malformed list (a node that
// is its own ancestor) from looping.

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kelm/model/semantic/semantic_index.h"

namespace kelm::game::eu4::script::walker {

using model::semantic::ScopeId;
using model::semantic::ScopeKind;
using model::semantic::ScopeNode;

inline const ScopeNode* scope_at(std::span<const ScopeNode> scopes, ScopeId id) {
  return id < scopes.size() ? &scopes[id] : nullptr;
}

// Calls `visit(node)` for `start` and each ancestor, innermost first, until it returns true;
// returns the node it stopped at, or null.
template <typename Visit>
const ScopeNode* find_on_chain(std::span<const ScopeNode> scopes, ScopeId start, Visit&& visit) {
  std::optional<ScopeId> at = start;
  for (std::size_t steps = 0; at && *at < scopes.size() && steps <= scopes.size(); ++steps) {
    const ScopeNode& node = scopes[*at];
    if (visit(node)) return &node;
    at = node.parent;
  }
  return nullptr;
}

inline bool chain_has_kind(std::span<const ScopeNode> scopes, ScopeId start, ScopeKind kind) {
  return find_on_chain(scopes, start, [kind](const ScopeNode& n) { return n.kind == kind; }) != nullptr;
}

// The non-empty keys of `start` and its ancestors, outermost first, followed by `key`: the key
// chain the schema side binds.
inline std::vector<std::string_view> key_chain(std::span<const ScopeNode> scopes, ScopeId start, std::string_view key) {
  std::vector<std::string_view> chain;
  find_on_chain(scopes, start, [&chain](const ScopeNode& n) {
    if (!n.key.empty()) chain.push_back(n.key);
    return false;
  });
  std::reverse(chain.begin(), chain.end());
  chain.push_back(key);
  return chain;
}

// EffectBody, Trigger, Effect, Iterator, ScopeChange: the kinds numbered 3 to 7.
inline bool is_effect_or_scope_kind(ScopeKind kind) {
  const auto v = static_cast<unsigned>(kind);
  return v >= static_cast<unsigned>(ScopeKind::EffectBody) && v <= static_cast<unsigned>(ScopeKind::ScopeChange);
}

}  // namespace kelm::game::eu4::script::walker
