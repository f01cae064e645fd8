#pragma once
// The scopes in force along a key path: what the root, the subtype, the field or the alias
// pushes, and how scope keys (ROOT, FROM, links such as owner) move the context on.
//
// A scope context is a list of scope names; an empty list is undetermined and every scope test
// passes against it.

#include "kelm/game/eu4/editor/schema/interpret/binding.h"

#include <string>
#include <string_view>
#include <vector>

namespace kelm::game::eu4::editor::schema::interpret {

using game::schema::query::CompiledLink;
using ScopeContext = std::vector<std::string>;

// Links are looked up as written and then lowercased.
const CompiledLink* link_by_name(const CwtQuery& query, std::string_view name);
// Names the pack does not list stand for any scope.
std::string normalize_scope_name(const CwtQuery& query, std::string_view name);

ScopeContext apply_scope_key(const CwtQuery& query, std::string_view key, ScopeContext context);
ScopeContext scope_spec_scopes(const CwtQuery& query, const game::schema::compile::CompiledFieldAttributes& options);
ScopeContext binding_scopes(const CwtQuery& query, const RuleContext& binding);
ScopeContext scopes_for_key_path(const CwtQuery& query, const TypeInstanceIndex* index, GamePath path,
                                 Statements statements, KeyPath keys);
// The same over the binder's key path, with what it has bound already.
ScopeContext scopes_for_key_path(const CwtQuery& query, const TypeInstanceIndex* index, KeyPathBinder& binder);

}  // namespace kelm::game::eu4::editor::schema::interpret
