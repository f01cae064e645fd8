#pragma once
// Whether a rule accepts a scalar: numbers read as the game reads them, scalar types that accept
// any key, and the value a rule reference admits.

#include "kelm/game/eu4/editor/schema/type_instance_index.h"
#include "kelm/game/eu4/script/parser/scalar_value.h"
#include "kelm/game/schema/query/cwt_query.h"

#include <optional>
#include <string>
#include <string_view>

namespace kelm::game::eu4::editor::schema::interpret {

using game::schema::query::CwtQuery;
using game::schema::query::FieldMatch;
using game::schema::query::NumericSpec;
using script::parser::ScalarValue;

// The number a scalar stands for: a number's text, a quoted number, or "+5" as "5".
std::optional<std::string> numeric_text(const ScalarValue& value);
bool matches_numeric_spec(const NumericSpec& spec, const ScalarValue& value);

// The rule of a match (the alias for an alias match) accepts a scalar value.
bool scalar_value_accepted(const CwtQuery& query, const TypeInstanceIndex* index, const FieldMatch& match,
                           const ScalarValue& value);

// Types whose values are free text as far as a key is concerned.
bool is_any_scalar_type(std::string_view type);

bool key_matches_scalar_type(std::string_view type, std::string_view key);
bool key_matches_rule_key(std::string_view rule_key, std::string_view key);

}  // namespace kelm::game::eu4::editor::schema::interpret
