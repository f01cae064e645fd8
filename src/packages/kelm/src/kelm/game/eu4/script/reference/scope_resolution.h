#pragma once
// What THIS or an alias (ROOT, FROM, PREV) stands for at a point of the scope tree, which
// scripted effect or trigger body encloses a scope, and the schema's kind of a script
// container. Pure functions of their inputs.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "kelm/game/eu4/content/content_family_descriptor.h"
#include "kelm/model/scope/scope_set.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::game::eu4::script::reference {

using model::scope::ScopeSet;
using model::semantic::ScopeId;
using model::semantic::ScopeKind;
using model::semantic::ScopeNode;
using model::semantic::SemanticIndex;
using model::semantic::SymbolDefinition;

// Body scope id -> position of the scripted effect or trigger whose body it is (a later
// definition with the same body replaces an earlier one).
using BodyScopeMap = std::unordered_map<ScopeId, std::size_t>;

BodyScopeMap build_body_scope_map(std::span<const SymbolDefinition> definitions);

// Calls `visit(id, node)` from `scope` up through valid parents until it returns true. The step
// bound keeps a malformed list (a node that is its own ancestor) from looping.
template <typename Visit>
void walk_scope_chain(std::span<const ScopeNode> scopes, ScopeId scope, Visit&& visit) {
  std::optional<ScopeId> at = scope;
  for (std::size_t steps = 0; at && *at < scopes.size() && steps <= scopes.size(); ++steps) {
    if (visit(*at, scopes[*at])) return;
    at = scopes[*at].parent;
  }
}

// The scope types THIS can stand for at `scope`: the first node up the chain that fixes THIS,
// or whose body set (from `definition_sets`, by position) is not empty. Empty when none does.
ScopeSet effective_this_scopes(std::span<const ScopeNode> scopes, const BodyScopeMap& bodies,
                               std::span<const ScopeSet> definition_sets, ScopeId scope);

// The scope types `alias` ("THIS", "ROOT", "FROM" or "PREV") stands for at `scope`: an explicit
// Known binding anywhere up the chain wins; else the set of the nearest enclosing body that has
// one. For THIS a node's own fixed scope and its body's set win at the first node that has them.
ScopeSet resolve_alias_scopes(std::span<const ScopeNode> scopes, const BodyScopeMap& bodies,
                              std::span<const ScopeSet> definition_sets, ScopeId scope, std::string_view alias);

// The scripted effect or trigger whose body is `scope` or one of its ancestors.
std::optional<std::size_t> enclosing_definition(const SemanticIndex& index, const BodyScopeMap& bodies, ScopeId scope);

// The schema's kind of the innermost key of `chain` (outermost first) in a file of `file_kind`
// at `relative_path`; none for an empty chain or when the schema gives none.
std::optional<ScopeKind> script_container_scope_kind(content::ScriptFileKind file_kind, std::string_view relative_path,
                                                     std::span<const std::string_view> chain);

}  // namespace kelm::game::eu4::script::reference
