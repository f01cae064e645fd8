// Alias fields, candidate conditions and pattern names of aliases.

#include "kelm/game/eu4/editor/schema/interpret/aliases.h"

#include "kelm/game/eu4/editor/schema/interpret/references.h"

namespace kelm::game::eu4::editor::schema::interpret {

// Every gate has to hold, so a field without gates is always a candidate. With "a" active, a gate
// on a passes, a negated gate on a fails, and a negated gate on b passes.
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
  if (open == std::string_view::npos || open + 1 >= key.size() || key.back() != ']') return std::nullopt;
  // The bracket must directly follow the ten characters of "alias_name". For "alias_name[effect]"
  // the bracket is at 10 and the size is 18, so the category is the 6 characters from 11.
  if (open != 10 || !key.starts_with("alias_name")) return std::nullopt;
  return AliasNameField{&field, CompiledAliasCategory::from_name(key.substr(open + 1, key.size() - open - 2))};
}

AliasPattern alias_pattern(const CompiledAlias& alias) {
  const std::string_view name = alias.name;
  // Tested before the general reference forms, because its enum[...] shape could otherwise be read
  // as a rule reference.
  if (name == "enum[scripted_effect_params_dollar]") return {AliasPattern::Kind::DollarParameter, {}, {}};
  if (const auto type = parse_type_reference(name)) return {AliasPattern::Kind::Type, *type, {}};
  if (const auto reference = parse_rule_reference(name)) return {AliasPattern::Kind::Rule, {}, *reference};
  return {};
}

bool pattern_name_matches(const CwtQuery& query, std::string_view key, const TypeInstanceIndex* index,
                          const AliasPattern& pattern) {
  switch (pattern.kind) {
    // Three characters is the least that leaves something between the signs: "$a$" matches, "$$"
    // does not.
    case AliasPattern::Kind::DollarParameter: return key.size() >= 3 && key.starts_with('$') && key.ends_with('$');
    case AliasPattern::Kind::Type: return type_reference_accepts(index, pattern.type, key);
    case AliasPattern::Kind::Rule: return rule_reference_accepts(query, index, pattern.rule, key);
    case AliasPattern::Kind::Plain: return false;
  }
  return false;
}

}  // namespace kelm::game::eu4::editor::schema::interpret
