// Scope compatibility of candidate rules and their stable ranking.

#include "kelm/game/schema/query/rule_ranking.h"

#include <algorithm>

namespace kelm::game::schema::query {

bool alias_scope_admitted(const CwtQuery& query, std::span<const std::string> scopes, const CompiledAlias& alias) {
  const auto& required = alias.attributes.scopes;
  if (scopes.empty() || required.empty()) return true;
  for (const auto& r : required)
    if (query.is_unlisted_scope(r)) return true;
  // A modifier the pack declares for its own name applies everywhere; another alias of the same
  // name in the modifier category still answers for its scopes.
  if (alias.category.kind == CompiledAliasCategory::Kind::Modifier && query.declared_modifier(alias.name) == &alias)
    return true;
  for (const auto& r : required)
    for (const auto& s : scopes)
      if (query.scope_matches(r, s)) return true;
  return false;
}

bool field_match_compatible(const CwtQuery& query, const FieldMatch& match, std::span<const std::string> scopes) {
  return !match.is_alias() || alias_scope_admitted(query, scopes, *match.alias);
}

void rank_field_matches(const CwtQuery& query, std::vector<FieldMatch>& matches, std::span<const std::string> scopes) {
  std::stable_partition(matches.begin(), matches.end(),
                        [&](const FieldMatch& m) { return field_match_compatible(query, m, scopes); });
}

}  // namespace kelm::game::schema::query
