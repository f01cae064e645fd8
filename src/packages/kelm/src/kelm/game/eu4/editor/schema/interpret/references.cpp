// Rule references: reading them, finding their values and matching script texts against them.

#include "kelm/game/eu4/editor/schema/interpret/references.h"

#include "kelm/game/eu4/editor/schema/interpret/scopes.h"
#include "kelm/game/schema/unicode_space.h"
#include "kelm/util/ascii.h"

#include <algorithm>

namespace kelm::game::eu4::editor::schema::interpret {
namespace {

// Keywords match in any case, while the `event_target:` prefix must be written exactly so. That
// prefix is 13 characters long, so the size test demands at least one character of target name
// after it.
bool is_scope_keyword(std::string_view value) {
  for (const auto word : {"from", "prev", "root", "this", "prev_prev"})
    if (util::ascii_iequal(value, word)) return true;
  return value.size() > 13 && value.starts_with("event_target:");
}

// Takes ownership of the values and leaves `list` null, which makes values() read `owned`. An
// empty list gives no reference, as in from_list.
std::optional<ReferenceValues> built(std::vector<std::string> values, std::string_view name, ReferenceKind kind) {
  if (values.empty()) return std::nullopt;
  return ReferenceValues{nullptr, std::move(values), std::string(name), kind};
}

// Borrows the list and the lookup instead of copying them, so the result must not outlive their
// owner. A null list and an empty one both come out as no reference, so callers need only one
// test.
std::optional<ReferenceValues> from_list(const std::vector<std::string>* values, std::string_view name,
                                         ReferenceKind kind, const TokenWiseLookup* lookup = nullptr) {
  if (!values || values->empty()) return std::nullopt;
  return ReferenceValues{values, {}, std::string(name), kind, lookup};
}

}  // namespace

std::string_view reference_kind_word(ReferenceKind kind) {
  switch (kind) {
    case ReferenceKind::Enum: return "enum";
    case ReferenceKind::ComplexEnum: return "complex_enum";
    case ReferenceKind::Value: return "value";
    case ReferenceKind::ValueSet: return "value_set";
    case ReferenceKind::Scope: return "scope";
  }
  return {};
}

std::optional<RuleReference> bracket_reference(std::string_view text) {
  const auto open = text.find('[');
  // `open + 1 >= size` refuses a text that ends at its bracket, such as `enum[`, and with the npos
  // test it ensures that back() is not called on an empty text.
  if (open == std::string_view::npos || open + 1 >= text.size() || text.back() != ']') return std::nullopt;
  // For `enum[x]`, `open` is 4 and the size 7, so the name starts at 5 and is 7 - 4 - 2 = 1
  // character long. `enum[]` also gets through, with an empty name. Both parts are views into
  // `text`.
  return RuleReference{text.substr(0, open), text.substr(open + 1, text.size() - open - 2)};
}

std::optional<RuleReference> parse_rule_reference(std::string_view text) {
  auto reference = bracket_reference(text);
  if (!reference) return std::nullopt;
  const auto word = reference->kind_word;
  // `complex_enum` is not accepted here although reference_kind_word writes it: rules name complex
  // enums with the word `enum` too, and reference_values tells the two apart.
  if (word != "enum" && word != "value" && word != "scope" && word != "value_set") return std::nullopt;
  return reference;
}

// Splits `pre_<kind.sub>_end` into prefix `pre_`, type name `kind` and suffix `_end`. The parts
// are views, so `text` must outlive the result.
std::optional<TypeReference> parse_type_reference(std::string_view text) {
  // Most keys hold no '<' at all: that test is far cheaper than the Unicode space scan.
  const auto open = text.find('<');
  if (open == std::string_view::npos) return std::nullopt;
  if (game::schema::contains_unicode_space(text)) return std::nullopt;
  const auto close = text.find('>', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  const auto suffix = text.substr(close + 1);
  // Just one bracketed type is supported: a text such as `<a>_<b>` leaves `_<b>` as suffix and is
  // refused.
  if (suffix.find_first_of("<>") != std::string_view::npos) return std::nullopt;
  auto name = text.substr(open + 1, close - open - 1);
  // The part from the first dot on is dropped, so instances are looked up under the bare type
  // name. Without a dot, find gives npos and the whole name stays; `<.sub>` leaves nothing and is
  // refused.
  name = name.substr(0, name.find('.'));
  if (name.empty()) return std::nullopt;
  return TypeReference{text.substr(0, open), name, suffix};
}

bool is_type_reference_text(std::string_view text) { return game::schema::query::is_type_reference(text); }

bool is_typed_rule_text(std::string_view text) {
  return is_type_reference_text(text) || parse_rule_reference(text).has_value();
}

std::optional<ReferenceValues> reference_values(const CwtQuery& query, const TypeInstanceIndex* index,
                                                std::string_view kind_word, std::string_view name) {
  if (kind_word == "value_set") return from_list(query.value_set_values(name), name, ReferenceKind::ValueSet);
  // Both words read the same value sets; the kind differs only so that it can be told afterwards
  // which word the rule used.
  if (kind_word == "value") return from_list(query.value_set_values(name), name, ReferenceKind::Value);
  if (kind_word == "scope") return built(query.scope_values(name), name, ReferenceKind::Scope);
  if (kind_word != "enum") return std::nullopt;
  // A plain enum takes precedence over a complex one of the same name, even when its list is empty
  // and the result is therefore none.
  if (const auto* values = query.enum_values(name)) return from_list(values, name, ReferenceKind::Enum);
  // The pack only declares a complex enum; its values come from the index. Without an index, or
  // for a name the pack does not declare, there is nothing to match against.
  if (!index || !query.complex_enum(name)) return std::nullopt;
  const auto it = index->complex_enum_values.find(name);
  if (it == index->complex_enum_values.end()) return std::nullopt;
  const auto lookup = index->complex_enum_lookups.find(name);
  // The result points into the index, so the index must stay alive and unchanged while the result
  // is in use. A missing lookup is no failure: matches_any_token_wise then scans the list.
  return from_list(&it->second, name, ReferenceKind::ComplexEnum,
                   lookup == index->complex_enum_lookups.end() ? nullptr : &lookup->second);
}

bool is_runtime_country_tag(std::string_view text) {
  // The digits are checked before the arithmetic below relies on them. The letter must be upper
  // case, since the switch lists no lower-case ones.
  if (text.size() != 3 || !util::is_ascii_digits(text.substr(1))) return false;
  int bound = 0;
  switch (text[0]) {
    case 'C': case 'D': case 'T': bound = 75; break;
    case 'E': bound = 50; break;
    case 'F': bound = 20; break;
    case 'K': bound = 100; break;
    case 'O': case 'S': bound = 10; break;
    default: return false;
  }
  // The bound is exclusive: `C74` gives 74 < 75 and is a runtime tag, while `C75` is not. With `K`
  // and its bound of 100, every pair of digits passes.
  return (text[1] - '0') * 10 + (text[2] - '0') < bound;
}

bool matches_any_token_wise(const ReferenceValues& reference, std::string_view text) {
  // When the owner keeps a lookup its answer replaces the linear scan; it is handed the same
  // values it was made for.
  if (reference.lookup) {
    if (reference.lookup->contains(reference.values(), text)) return true;
  } else {
    for (const auto& v : reference.values())
      if (same_words_ignoring_case(text, v)) return true;
  }
  // Tags of countries created during play can be missing from the collected values, so for this
  // one enum they are accepted by their form.
  return reference.kind == ReferenceKind::ComplexEnum && reference.name == "country_tags" &&
         is_runtime_country_tag(text);
}

bool accepts_trigger_value_form(const CwtQuery& query, const ReferenceValues& reference, std::string_view value) {
  constexpr std::string_view kPrefix = "trigger_value:";
  if (!value.starts_with(kPrefix) || value.size() == kPrefix.size()) return false;
  const auto values = reference.values();
  // The list has to opt in with at least one prefixed value of its own; otherwise the form is
  // refused however valid the trigger is.
  if (std::none_of(values.begin(), values.end(), [&](const std::string& v) { return v.starts_with(kPrefix); }))
    return false;
  game::schema::compile::CompiledAliasCategory trigger;
  trigger.kind = game::schema::compile::CompiledAliasCategory::Kind::Trigger;
  const auto overloads = query.alias_overloads(trigger, value.substr(kPrefix.size()));
  // One overload with a numeric value is enough. Bool has to be excluded by hand because
  // numeric_spec also returns a spec for bool rules.
  return std::any_of(overloads.begin(), overloads.end(), [](const game::schema::query::CompiledAlias* alias) {
    const auto spec = game::schema::query::numeric_spec(alias->value);
    return spec && spec->kind != game::schema::query::NumericSpec::Kind::Bool;
  });
}

bool reference_accepts_value(const CwtQuery& query, const ReferenceValues& reference, std::string_view value) {
  if (matches_any_token_wise(reference, value)) return true;
  if (accepts_trigger_value_form(query, reference, value)) return true;
  // Enums and value sets end here. Only a scope reference goes on to accept keywords and links
  // that its list does not hold.
  if (reference.kind != ReferenceKind::Scope) return false;
  if (is_scope_keyword(value)) return true;
  const auto* link = link_by_name(query, value);
  if (!link) return false;
  // A link without a declared output scope could lead anywhere, so it is accepted; otherwise its
  // output must match the scope the rule names.
  return !link->output_scope || query.scope_matches(reference.name, *link->output_scope);
}

bool typed_key_accepts(const CwtQuery& query, const TypeInstanceIndex* index, const CompiledRuleField& field,
                       std::string_view key) {
  // A key that parses as a rule reference is decided here and is not tried as a type reference
  // afterwards.
  if (const auto reference = parse_rule_reference(field.key)) return rule_reference_accepts(query, index, *reference, key);
  const auto type = parse_type_reference(field.key);
  return type && type_reference_accepts(index, *type, key);
}

bool rule_reference_accepts(const CwtQuery& query, const TypeInstanceIndex* index, const RuleReference& reference,
                            std::string_view key) {
  const auto values = reference_values(query, index, reference.kind_word, reference.name);
  // Unlike a value, a key gets only the token-wise test, so scope keywords and links do not count.
  // A reference without values refuses the key, whereas scalar_value_accepted lets the value pass.
  return values && matches_any_token_wise(*values, key);
}

bool type_reference_accepts(const TypeInstanceIndex* index, const TypeReference& type, std::string_view key) {
  // The strict comparison keeps the middle non-empty and stops prefix and suffix from overlapping:
  // with `a_` and `_b`, the key `a_b` starts and ends correctly, but its 3 characters are not more
  // than 4.
  if (!index || key.size() <= type.prefix.size() + type.suffix.size()) return false;
  if (!key.starts_with(type.prefix) || !key.ends_with(type.suffix)) return false;
  const auto middle = key.substr(type.prefix.size(), key.size() - type.prefix.size() - type.suffix.size());
  return index->contains(type.type_name, middle);
}

}  // namespace kelm::game::eu4::editor::schema::interpret
