// Scalar acceptance: numbers as the game reads them, rule references in value position, and
// the scalar types that accept keys.

#include "kelm/game/eu4/editor/schema/interpret/values.h"
#include "editor_schema_support.h"

#include <gtest/gtest.h>

namespace kelm::game::eu4::editor::schema::interpret {
namespace {

using editor::testing::fixture_index;
using editor::testing::fixture_rules;
using game::schema::query::CompiledRuleValue;

// Four table tests check how a scalar from a script is judged against a rule, from the text up:
// what counts as a number, whether it meets a numeric type, whether a field of the `grouped`
// fixture rule takes it, and whether a key meets a rule key that is itself a type. Each table is
// walked in one loop, so a failing row is reported and the rest still run. spec() feeds the second
// test and dereferences the result of numeric_spec directly, so a type text in that table must be
// one that numeric_spec recognises.
NumericSpec spec(std::string_view type) {
  return *game::schema::query::numeric_spec(CompiledRuleValue{CompiledRuleValue::Kind::Scalar, std::string(type), {}});
}

TEST(NumericText, SignsQuotesAndWords) {
  struct Case {
    ScalarValue value;
    std::optional<std::string> expected;
  };
  // One leading plus is dropped, quoted or not, so "+5" yields "5". A plus with nothing after it,
  // or with a second sign as in "+-5", yields no number.
  const Case cases[] = {
      {ScalarValue::number("12.5"), "12.5"},
      {ScalarValue::identifier("+5"), "5"},
      {ScalarValue::identifier("+"), std::nullopt},
      {ScalarValue::identifier("+-5"), std::nullopt},
      {ScalarValue::string("7"), "7"},
      {ScalarValue::string("+7"), "7"},
      {ScalarValue::string("seven"), std::nullopt},
      {ScalarValue::identifier("five"), std::nullopt},
      {ScalarValue::boolean(true), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(numeric_text(c.value), c.expected) << c.value;
}

TEST(NumericSpecs, KindsAndInclusiveBounds) {
  struct Case {
    const char* type;
    ScalarValue value;
    bool accepted;
  };
  // Both ends of a range belong to it: for int[0..10] the value 10 passes and 11 fails.
  // 9223372036854775808 is 2^63, one past the largest signed 64-bit integer, so even the unbounded
  // int refuses it. 1444.11.11 has two dots and is no float. For bool the value has to be a
  // boolean already; the identifier "Yes" is refused.
  const Case cases[] = {
      {"int", ScalarValue::number("42"), true},
      {"int", ScalarValue::identifier("+5"), true},
      {"int", ScalarValue::number("-"), false},
      {"int", ScalarValue::number("1.5"), false},
      {"int", ScalarValue::number("9223372036854775808"), false},
      {"int[0..10]", ScalarValue::number("10"), true},
      {"int[0..10]", ScalarValue::number("11"), false},
      {"int[-5..inf]", ScalarValue::number("-5"), true},
      {"float", ScalarValue::number("1444.11.11"), false},
      {"float[0..1]", ScalarValue::number("0.5"), true},
      {"float[0..1]", ScalarValue::number("1.01"), false},
      {"float[0..inf]", ScalarValue::number("1e9"), true},
      {"bool", ScalarValue::boolean(false), true},
      {"bool", ScalarValue::identifier("Yes"), false},
      {"bool", ScalarValue::number("1"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matches_numeric_spec(spec(c.type), c.value), c.accepted) << c.type << " " << c.value;
}

TEST(ScalarAcceptance, ParametersNumbersAndReferences) {
  const auto& q = fixture_rules();
  const auto& root = *q.root("grouped");
  const auto field = [&](std::string_view key) {
    for (const auto& f : root.fields)
      if (f.key == key) return FieldMatch{&f, nullptr};
    // A misspelt field name in the table is reported here without ending the test; the empty match
    // returned lets the loop go on to the next row.
    ADD_FAILURE() << key;
    return FieldMatch{};
  };
  const auto index = fixture_index();
  struct Case {
    const char* field;
    ScalarValue value;
    bool accepted;
  };
  const Case cases[] = {
      {"size", ScalarValue::identifier("$amount$"), true},
      {"size", ScalarValue::identifier("many"), false},
      {"ratio", ScalarValue::number("2"), false},
      {"colour", ScalarValue::identifier("RED"), true},
      {"colour", ScalarValue::string("dark blue"), true},
      {"colour", ScalarValue::identifier("purple"), false},
      {"label", ScalarValue::identifier("second"), true},
      {"label", ScalarValue::identifier("third"), false},
      {"tag", ScalarValue::identifier("SWE"), true},
      {"tag", ScalarValue::identifier("C74"), true},
      {"tag", ScalarValue::identifier("NOR"), false},
      {"target", ScalarValue::identifier("ROOT"), true},
      {"target", ScalarValue::identifier("event_target:ally"), true},
      {"target", ScalarValue::identifier("owner"), true},
      {"target", ScalarValue::identifier("capital_scope"), false},
      {"target", ScalarValue::identifier("any_neighbour"), true},
      {"target", ScalarValue::identifier("somewhere"), false},
      {"effect", ScalarValue::identifier("anything"), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scalar_value_accepted(q, &index, field(c.field), c.value), c.accepted) << c.field << " " << c.value;
  // NOR was refused for the same field in the table above. Without an index there are no values to
  // compare with, so the reference is accepted instead of being reported as unknown.
  EXPECT_TRUE(scalar_value_accepted(q, nullptr, field("tag"), ScalarValue::identifier("NOR")))
      << "a reference without values accepts";
}

TEST(KeyTypes, RuleKeysThatAreScalarTypes) {
  struct Case {
    const char* rule_key;
    const char* key;
    bool matches;
  };
  // An ordinary rule key such as `size` matches its own text, while a type name matches by form:
  // date_field needs all three parts of 1444.11.11, and int[0..5] refuses 6 by its bound. The
  // names bool and enum[x] do not act as key types here.
  const Case cases[] = {
      {"size", "size", true},
      {"date_field", "1444.11.11", true},
      {"date_field", "1444.11", false},
      {"scalar", "anything", true},
      {"localisation", "x", true},
      {"int", "12", true},
      {"int", "1.5", false},
      {"int[0..5]", "6", false},
      {"float", "1.5", true},
      {"bool", "yes", false},
      {"enum[x]", "a", false},
      {"other", "thing", false},
  };
  for (const auto& c : cases) EXPECT_EQ(key_matches_rule_key(c.rule_key, c.key), c.matches) << c.rule_key << " " << c.key;
  // The date form is handled in key_matches_rule_key alone, so moving it into the scalar type
  // check would break this.
  EXPECT_FALSE(key_matches_scalar_type("date_field", "1444.11.11")) << "only as a rule key";
}

}  // namespace
}  // namespace kelm::game::eu4::editor::schema::interpret
