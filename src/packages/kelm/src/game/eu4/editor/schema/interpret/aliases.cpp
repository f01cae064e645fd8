// Alias fields, candidate conditions and pattern names of aliases.

#include "game/eu4/editor/schema/interpret/aliases.h"

#include "game/eu4/editor/schema/interpret/references.h"

namespace kelm::game::eu4::editor::schema::interpret {

// Every guard of the field must hold. With only `a` active, the guards `a` and not-`b` pass, while
// not-`a` or `b` fails. With nothing active, a single plain guard is enough to fail. A field
// without guards passes in both cases.
bool candidate_conditions_met(const SubtypeNames& active, const CompiledRuleField& field) {
  const auto& gates = field.subtype_guards;
  if (active.empty()) {
    for (const auto& g : gates)
      if (!g.negated) return false;
    return true;
  }
  for (const auto& g : gates)
    if (g.negated == active.contains(g.name)) return false;
  return true;
}

std::optional<AliasNameField> alias_name_category(const CompiledRuleField& field) {
  const std::string_view key = field.key;
  const auto open = key.find('[');
  // For `alias_name[effect]` the bracket is at index 10, the length of `alias_name`, and the name
  // takes 18 - 10 - 2 = 6 characters.
  if (open == std::string_view::npos || open + 1 >= key.size() || key.back() != ']') return std::nullopt;
  if (open != 10 || !key.starts_with("alias_name")) return std::nullopt;
  return AliasNameField{&field, CompiledAliasCategory::from_name(key.substr(open + 1, key.size() - open - 2))};
}

bool pattern_name_matches(const CwtQuery& query, std::string_view key, const TypeInstanceIndex* index,
                          const CompiledAlias& alias) {
  const std::string_view pattern = alias.name;
  // This pattern is decided by shape alone, without a lookup: `$x$` matches, `$$` is too short.
  if (pattern == "enum[scripted_effect_params_dollar]")
    return key.size() >= 3 && key.starts_with('$') && key.ends_with('$');
  if (const auto type = parse_type_reference(pattern)) return type_reference_accepts(index, *type, key);
  if (const auto reference = parse_rule_reference(pattern)) return rule_reference_accepts(query, index, *reference, key);
  return false;
}

}  // namespace kelm::game::eu4::editor::schema::interpret
