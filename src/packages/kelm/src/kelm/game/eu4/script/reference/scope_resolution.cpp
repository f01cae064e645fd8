/*
 * Works out which scope types a script position can have, for THIS and for the other aliases, and
 * which scripted effect or trigger encloses it. The answers come from walking up the scope chain,
 * where a callback ends the walk by returning true. The body map links a scope id to a definition
 * position, and that same position indexes the definition sets, so map and sets must come from the
 * same definition list. The last function stands apart and asks the embedded schema for a block's
 * kind.
 */
#include "kelm/game/eu4/script/reference/scope_resolution.h"

#include <utility>

#include "kelm/game/eu4/script/walker/schema_seam.h"

namespace kelm::game::eu4::script::reference {

namespace {

using model::scope::MaybeScope;
using model::semantic::SymbolKind;

// A position past the end of the sets counts as an empty set, that is, nothing known.
ScopeSet set_at(std::span<const ScopeSet> sets, std::size_t position) {
  return position < sets.size() ? sets[position] : ScopeSet{};
}

// The body set of `scope`: present only when the scope is a body, possibly empty.
std::optional<ScopeSet> body_set(const BodyScopeMap& bodies, std::span<const ScopeSet> sets, ScopeId scope) {
  const auto it = bodies.find(scope);
  if (it == bodies.end()) return std::nullopt;
  return set_at(sets, it->second);
}

}  // namespace

BodyScopeMap build_body_scope_map(std::span<const SymbolDefinition> definitions) {
  BodyScopeMap bodies;
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    const auto kind = definitions[i].kind;
    if (kind == SymbolKind::ScriptedEffect || kind == SymbolKind::ScriptedTrigger) {
      // If two definitions share a scope id, the later one replaces the earlier.
      bodies.insert_or_assign(definitions[i].scope_id, i);
    }
  }
  return bodies;
}

ScopeSet effective_this_scopes(std::span<const ScopeNode> scopes, const BodyScopeMap& bodies,
                               std::span<const ScopeSet> definition_sets, ScopeId scope) {
  ScopeSet result;
  walk_scope_chain(scopes, scope, [&](ScopeId id, const ScopeNode& node) {
    if (node.this_scope.is_known()) {
      result = ScopeSet::from(node.this_scope.scope);
      return true;
    }
    // An empty body set does not stop the walk, so an outer scope can still answer. If none does,
    // the result is the empty set.
    if (const auto set = body_set(bodies, definition_sets, id); set && !set->empty()) {
      result = *set;
      return true;
    }
    return false;
  });
  return result;
}

ScopeSet resolve_alias_scopes(std::span<const ScopeNode> scopes, const BodyScopeMap& bodies,
                              std::span<const ScopeSet> definition_sets, ScopeId scope, std::string_view alias) {
  const bool is_this = alias == "THIS";
  std::optional<ScopeSet> answer;
  std::optional<ScopeSet> fallback;
  walk_scope_chain(scopes, scope, [&](ScopeId id, const ScopeNode& node) {
    const auto body = body_set(bodies, definition_sets, id);
    // For THIS, a node's own known scope or body set is taken before its alias table is looked at.
    if (is_this) {
      if (node.this_scope.is_known()) {
        answer = ScopeSet::from(node.this_scope.scope);
        return true;
      }
      if (body && !body->empty()) {
        answer = *body;
        return true;
      }
    }
    // An alias that is recorded but unknown is passed over, and the search goes on further out.
    if (const auto it = node.aliases.find(std::string(alias)); it != node.aliases.end() && it->second.is_known()) {
      answer = ScopeSet::from(it->second.scope);
      return true;
    }
    // Remembers the first non-empty body set without stopping, because a known alias further out
    // takes precedence over it.
    if (!fallback && body && !body->empty()) fallback = *body;
    return false;
  });
  if (answer) return *answer;
  return fallback.value_or(ScopeSet{});
}

std::optional<std::size_t> enclosing_definition(const SemanticIndex& index, const BodyScopeMap& bodies,
                                                 ScopeId scope) {
  std::optional<std::size_t> found;
  walk_scope_chain(index.scopes, scope, [&](ScopeId id, const ScopeNode&) {
    const auto it = bodies.find(id);
    // A map built from this index's own definitions passes this bound and the kind test below; an
    // entry that fails either is skipped and the walk continues.
    if (it == bodies.end() || it->second >= index.symbol_definitions.size()) return false;
    const auto kind = index.symbol_definitions[it->second].kind;
    if (kind != SymbolKind::ScriptedEffect && kind != SymbolKind::ScriptedTrigger) return false;
    found = it->second;
    return true;
  });
  return found;
}

std::optional<ScopeKind> script_container_scope_kind(content::ScriptFileKind file_kind, std::string_view relative_path,
                                                     std::span<const std::string_view> chain) {
  const content::ScriptFileKind kind = std::move(file_kind);
  // An empty chain or an absent embedded schema gives no kind at all, so callers must handle an
  // empty result.
  if (chain.empty()) return std::nullopt;
  const walker::SchemaQuery* query = walker::embedded_schema_query();
  if (query == nullptr) return std::nullopt;
  return walker::chain_block_kind(*query, kind.as_str(), relative_path, chain);
}

}  // namespace kelm::game::eu4::script::reference
