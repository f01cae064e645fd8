// Scalar acceptance by rules: numeric specifications and scalar types.

#include "kelm/game/eu4/editor/schema/interpret/values.h"

#include "kelm/game/eu4/editor/schema/interpret/references.h"
#include "kelm/game/eu4/script/extractors/value_checks.h"
#include "kelm/util/ascii.h"

#include <charconv>
#include <cstdint>

namespace kelm::game::eu4::editor::schema::interpret {
namespace {

std::optional<std::int64_t> read_integer(std::string_view text) {
  const bool signed_text = !text.empty() && (text.front() == '+' || text.front() == '-');
  const auto digits = signed_text ? text.substr(1) : text;
  // Returning here on empty digits also protects the front() call below from an empty text. A lone
  // sign is refused as well.
  if (digits.empty() || !util::is_ascii_digits(digits)) return std::nullopt;
  // from_chars takes "-" but not "+".
  const auto body = text.front() == '+' ? digits : text;
  std::int64_t out = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), out);
  // A number too large for 64 bits sets `ec` and is refused rather than clamped.
  if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
  return out;
}

std::optional<double> read_float(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double out = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // from_chars stops at the first character it cannot use, so the end must be checked: `1.5x`
  // would otherwise read as 1.5.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

template <typename T>
bool within(const std::optional<game::schema::query::NumericRange<T>>& range, T value) {
  // Both ends are inclusive. A missing range admits every value, and a range without a maximum is
  // open upwards.
  return !range || (value >= range->min && (!range->max || value <= *range->max));
}

bool reads_as_number(std::string_view text) { return ScalarValue::from_unquoted(text).is_number(); }

}  // namespace

std::optional<std::string> numeric_text(const ScalarValue& value) {
  if (value.is_number()) return std::string(value.text());
  if (value.is_bool()) return std::nullopt;
  const auto text = value.text();
  if (value.is_string() && reads_as_number(text)) return std::string(text);
  // `+5` is not taken as a number by itself, so its sign is stripped and the rest tested. `+-5` is
  // excluded because stripping would turn it into a valid `-5`.
  if (text.starts_with('+') && !text.starts_with("+-") && reads_as_number(text.substr(1)))
    return std::string(text.substr(1));
  return std::nullopt;
}

bool matches_numeric_spec(const NumericSpec& spec, const ScalarValue& value) {
  if (spec.kind == NumericSpec::Kind::Bool) return value.is_bool();
  const auto text = numeric_text(value);
  if (!text) return false;
  if (spec.kind == NumericSpec::Kind::Int) {
    // Integers are read strictly: `1.0` fails an int rule although it is a whole number, because
    // the dot is not a digit.
    const auto n = read_integer(*text);
    return n && within(spec.int_range, *n);
  }
  const auto x = read_float(*text);
  return x && within(spec.float_range, *x);
}

bool scalar_value_accepted(const CwtQuery& query, const TypeInstanceIndex* index, const FieldMatch& match,
                           const ScalarValue& value) {
  const auto text = value.text_view();
  if (text.find('$') != std::string_view::npos) return true;  // a script parameter
  const auto& rule = match.is_alias() ? match.alias->value : match.field->value;
  // Failing a numeric rule settles the matter, but passing does not return yet: the text then
  // fails to parse as a rule reference below and is accepted there.
  if (const auto spec = game::schema::query::numeric_spec(rule); spec && !matches_numeric_spec(*spec, value))
    return false;
  // A block rule says nothing about scalars here, so the value is let through.
  if (rule.is_block()) return true;
  const auto reference = parse_rule_reference(rule.text);
  if (!reference) return true;
  const auto values = reference_values(query, index, reference->kind_word, reference->name);
  // If the reference has no known values, there is nothing to judge by and the value is accepted,
  // which avoids false reports when the index is absent.
  return !values || reference_accepts_value(query, *values, text);
}

bool is_any_scalar_type(std::string_view type) {
  for (const auto t : {"scalar", "filepath", "value_field", "localisation", "localization", "variable_field",
                       "int_value_field", "percentage_field", "int_variable_field", "localisation_synced",
                       "localisation_inline"})
    if (type == t) return true;
  return false;
}

bool key_matches_scalar_type(std::string_view type, std::string_view key) {
  // This has to precede the prefix test below, since names such as `int_value_field` also start
  // with `int` but accept any key.
  if (is_any_scalar_type(type)) return true;
  // Only int, float and bool texts are numeric specs: the others are refused without building one.
  if (!type.starts_with("int") && !type.starts_with("float") && type != "bool") return false;
  const auto spec = game::schema::query::numeric_spec(
      game::schema::query::CompiledRuleValue{game::schema::query::CompiledRuleValue::Kind::Scalar, std::string(type), {}});
  if (!spec) return false;
  // A key arrives as bare text, so it is first given a scalar kind. `+5` becomes an identifier
  // because from_chars refuses the plus sign; numeric_text then strips it.
  const auto value = read_float(key) ? ScalarValue::number(key) : ScalarValue::identifier(key);
  return matches_numeric_spec(*spec, value);
}

bool key_matches_rule_key(std::string_view rule_key, std::string_view key) {
  if (rule_key == key) return true;
  // Dates are handled before the scalar types, which do not know `date_field` and would refuse
  // every key.
  if (rule_key == "date_field") return script::extractors::parse_date(key);
  return key_matches_scalar_type(rule_key, key);
}

}  // namespace kelm::game::eu4::editor::schema::interpret
