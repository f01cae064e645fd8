#pragma once
// Rule references in rule texts (enum[...], value[...], value_set[...], scope[...] and <type>
// keys), the values they admit and how a script text is tested against them.

#include "kelm/game/eu4/editor/schema/token_wise_lookup.h"
#include "kelm/game/eu4/editor/schema/type_instance_index.h"
#include "kelm/game/schema/query/cwt_query.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::game::eu4::editor::schema::interpret {

using game::schema::query::CompiledRuleField;
using game::schema::query::CwtQuery;

enum class ReferenceKind : std::uint8_t { Enum = 0, ComplexEnum = 1, Value = 2, ValueSet = 3, Scope = 4 };

// The word written in messages and completion details: "enum", "complex_enum", ...
std::string_view reference_kind_word(ReferenceKind kind);

// The values are read where they live, in the pack or the workspace index, since a walk asks
// for them at every value it checks; only scope lists are built for the asker.
struct ReferenceValues {
  const std::vector<std::string>* list = nullptr;  // when null, `owned` holds the values
  std::vector<std::string> owned;
  std::string name;
  ReferenceKind kind = ReferenceKind::Enum;
  const TokenWiseLookup* lookup = nullptr;  // of `list`, when its owner keeps one

  std::span<const std::string> values() const { return list ? std::span<const std::string>(*list) : owned; }
};

struct RuleReference {
  std::string_view kind_word;
  std::string_view name;
};

struct TypeReference {
  std::string_view prefix;
  std::string_view type_name;
  std::string_view suffix;
};

std::optional<RuleReference> parse_rule_reference(std::string_view text);
// Any key of the form W[N], whatever the word W.
std::optional<RuleReference> bracket_reference(std::string_view text);
std::optional<TypeReference> parse_type_reference(std::string_view text);
bool is_type_reference_text(std::string_view text);
bool is_typed_rule_text(std::string_view text);

// None for an unknown kind word, a name the pack does not define, or no values.
std::optional<ReferenceValues> reference_values(const CwtQuery& query, const TypeInstanceIndex* index,
                                                std::string_view kind_word, std::string_view name);

// Three bytes: a letter of the runtime table and two digits below that letter's bound. The game
// gives such tags to the countries it creates while it runs.
bool is_runtime_country_tag(std::string_view text);

// The reference has values and one of them matches the key token-wise.
bool rule_reference_accepts(const CwtQuery& query, const TypeInstanceIndex* index, const RuleReference& reference,
                            std::string_view key);
// The key is the prefix, a known instance of the type and the suffix, with a non-empty middle.
bool type_reference_accepts(const TypeInstanceIndex* index, const TypeReference& type, std::string_view key);

bool matches_any_token_wise(const ReferenceValues& reference, std::string_view text);
// A list that holds `trigger_value:` values names with that prefix the value of a trigger, and
// the game reads so the value of every trigger that compares a number, not only of the listed
// ones: the form takes any such trigger the rules know.
bool accepts_trigger_value_form(const CwtQuery& query, const ReferenceValues& reference, std::string_view value);
bool reference_accepts_value(const CwtQuery& query, const ReferenceValues& reference, std::string_view value);
bool typed_key_accepts(const CwtQuery& query, const TypeInstanceIndex* index, const CompiledRuleField& field,
                       std::string_view key);

}  // namespace kelm::game::eu4::editor::schema::interpret
