#pragma once
// Which of several candidate rules of one key to prefer: the ones whose scope requirements fit
// the scopes in force at the statement. Diagnostics take the first ranked match; completion
// offers only the aliases that fit.

#include "kelm/game/schema/query/cwt_query.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::game::schema::query {

// Whether an alias may be used where `scopes` are in force. An empty context is undetermined
// and admits everything.
bool alias_scope_admitted(const CwtQuery& query, std::span<const std::string> scopes, const CompiledAlias& alias);

// A plain field has no scope requirement; an alias match is judged by its alias.
bool field_match_compatible(const CwtQuery& query, const FieldMatch& match, std::span<const std::string> scopes);

// Compatible matches first; within each group the binder's order is kept.
void rank_field_matches(const CwtQuery& query, std::vector<FieldMatch>& matches, std::span<const std::string> scopes);

}  // namespace kelm::game::schema::query
