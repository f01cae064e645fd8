// Completion candidates at cursors of small documents under the rule fixture: key and value
// positions, the typed prefix, scopes of aliases, repeated labels and byte columns.

#include "kelm/game/eu4/editor/schema/schema_completions.h"
#include "editor_schema_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelm::game::eu4::editor::schema {
namespace {

using editor::testing::fixture_rules;
using game::schema::testing::game_path;
using Labels = std::vector<std::string>;

constexpr const char* kGrouped = "common/grouped/a.txt";
// Lines: 2 a value of colour, 3 a key position, 5 a key in the effect block.
constexpr const char* kThing = "g = {\n  d = {\n    colour = \n    \n    effect = {\n      add_\n    }\n  }\n}\n";
constexpr const char* kRuler = "r = {\n  modifier = {\n    \n  }\n  trigger = {\n    \n  }\n}\n";

std::optional<Labels> labels_of(const std::optional<std::vector<SchemaCompletion>>& items) {
  if (!items) return std::nullopt;
  Labels out;
  for (const auto& i : *items) out.push_back(i.label);
  return out;
}

TypeInstanceIndex tags_with_a_repeat() {
  TypeInstanceIndex index;
  index.complex_enum_values["country_tags"] = {"SWE", "DAN", "SWE"};
  index.type_instances["unit"] = {"infantry"};
  return index;
}

struct CompletionCase {
  const char* name;
  const char* path;
  std::string text;
  std::uint32_t line;
  std::uint32_t byte_column;
  const char* prefix;
  std::optional<Labels> labels;
};

class SchemaCompletions : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(SchemaCompletions, OfferTheRulesCandidatesInLabelOrder) {
  const auto& c = GetParam();
  const auto index = tags_with_a_repeat();
  EXPECT_EQ(labels_of(schema_completions(fixture_rules(), game_path(c.path), c.text, c.line, c.byte_column, c.prefix,
                                         &index)),
            c.labels);
}

// A type with an affix is no <type> key: pre_<unit>_post is offered as written.
const Labels kGroupedKeys = {"colour", "dark blue", "effect", "flag",   "green",  "label",  "modifier",
                             "pre_<unit>_post", "ratio", "red",  "size", "tag", "target", "trigger"};

INSTANTIATE_TEST_SUITE_P(
    Fixture, SchemaCompletions,
    ::testing::Values(
        // Plain keys, and the values of the enum[colours] key.
        CompletionCase{"KeyPosition", kGrouped, kThing, 3, 4, "", kGroupedKeys},
        CompletionCase{"TypeKeyOffersNothing", "common/rulers/r.txt", "r = {\n  \n}\n", 1, 2, "",
                       Labels{"escort", "favourite", "modifier", "title", "trigger"}},
        // A value that names a type offers the workspace's instances of it, and only them, once
        // a word is begun.
        CompletionCase{"TypeValueOffersInstances", "common/rulers/r.txt", "r = {\n  escort = i\n}\n", 1, 12, "i",
                       Labels{"infantry"}},
        CompletionCase{"TypeValueBeforeAWord", "common/rulers/r.txt", "r = {\n  escort = \n}\n", 1, 11, "", Labels{}},
        CompletionCase{"TypeValueFilteredByPrefix", "common/rulers/r.txt", "r = {\n  escort = x\n}\n", 1, 12, "x",
                       Labels{}},
        CompletionCase{"ValuePosition", kGrouped, kThing, 2, 13, "", Labels{"dark blue", "green", "red"}},
        CompletionCase{"LastEqualsNamesTheKey", kGrouped, "g = {\n  d = {\n    size = colour = \n  }\n}\n", 2, 20, "",
                       Labels{"dark blue", "green", "red"}},
        CompletionCase{"BlockRuleGivesNone", kGrouped, "g = {\n  d = {\n    effect = \n  }\n}\n", 2, 13, "",
                       std::nullopt},
        CompletionCase{"ScalarRuleWithoutReferenceGivesNone", kGrouped, "g = {\n  d = {\n    size = \n  }\n}\n", 2, 11,
                       "", std::nullopt},
        // Two add_gold overloads give one candidate.
        CompletionCase{"PrefixFiltersAliases", kGrouped, kThing, 5, 10, "add_", Labels{"add_base", "add_gold"}},
        CompletionCase{"PrefixFiltersKeys", kGrouped, kThing, 3, 4, "ta", Labels{"tag", "target"}},
        CompletionCase{"UnscopedModifiersAndDeclaredModifiers", kGrouped,
                       "g = {\n  d = {\n    modifier = {\n      \n    }\n  }\n}\n", 3, 6, "",
                       Labels{"global_tax", "local_tax"}},
        CompletionCase{"ProvinceModifierLeftOutInACountry", "common/rulers/r.txt", kRuler, 2, 4, "",
                       Labels{"global_tax"}},
        // A trigger block also offers the logical operators the rules leave to the binder.
        CompletionCase{"UnlistedScopeOfferedInACountry", "common/rulers/r.txt", kRuler, 5, 4, "",
                       Labels{"AND", "NOT", "OR", "far_away"}},
        CompletionCase{"LogicalOperatorsFilteredByPrefix", "common/rulers/r.txt", kRuler, 5, 4, "o", Labels{"OR"}},
        CompletionCase{"RepeatedValuesStay", kGrouped, "g = {\n  d = {\n    tag = \n  }\n}\n", 2, 10, "",
                       Labels{"DAN", "SWE", "SWE"}},
        CompletionCase{"BeyondTheLastLineIsAKeyPosition", "history/countries/SWE.txt", "capital = ", 7, 3, "",
                       Labels{"capital", "date_field"}},
        CompletionCase{"AtTheEndOfTheLastLineIsAValuePosition", "history/countries/SWE.txt", "capital = ", 0, 10, "",
                       std::nullopt},
        CompletionCase{"NoBindingGivesNone", "nowhere/a.txt", kThing, 3, 4, "", std::nullopt},
        // The cut ends at the cursor's byte, before the "x=" that a count of characters would reach.
        CompletionCase{"AfterACharacterAboveTheBasicPlane", kGrouped,
                       "g = {\n  d = {\n    tag = # \xF0\x9F\x98\x80x= y\n  }\n}\n", 2, 16, "", Labels{"DAN", "SWE", "SWE"}},
        CompletionCase{"AfterAThreeByteCharacter", kGrouped, "g = {\n  d = {\n    tag = # \xE2\x82\xACx= y\n  }\n}\n", 2,
                       15, "", Labels{"DAN", "SWE", "SWE"}},
        // In the Lua syntax the comment hides the effect block around the cursor.
        CompletionCase{"UpperCaseLuaExtension", "common/grouped/a.LUA",
                       "g = {\n  d = {\n    --[[ effect = { ]]\n    \n  }\n}\n", 3, 4, "ta", Labels{"tag", "target"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SchemaCompletions, DetailsAndKindsNameWhereACandidateComesFrom) {
  using Kind = SchemaCompletionKind;
  const auto index = tags_with_a_repeat();
  const auto at = [&](const char* path, std::string_view text, std::uint32_t line, std::uint32_t column,
                      const char* prefix) {
    return schema_completions(fixture_rules(), game_path(path), text, line, column, prefix, &index).value();
  };
  const auto keys = at(kGrouped, kThing, 3, 4, "");
  ASSERT_EQ(keys.size(), kGroupedKeys.size());
  EXPECT_EQ(keys[0], (SchemaCompletion{"colour", "colour", "cwt schema field", Kind::Field}));
  EXPECT_EQ(keys[1], (SchemaCompletion{"dark blue", "dark blue", "cwt dynamic key enum colours", Kind::Field, true}));

  const auto effects = at(kGrouped, kThing, 5, 10, "");
  Labels labels;
  for (const auto& e : effects) labels.push_back(e.label);
  // enum[colours] offers its values, the alias named by the unit type the workspace's units once
  // a word is begun; neither the reference nor the scope_field alias is ever offered as text.
  EXPECT_EQ(labels, (Labels{"add_base", "add_gold", "dark blue", "every_owned_province", "green", "red"}));
  EXPECT_EQ(effects[0], (SchemaCompletion{"add_base", "add_base", "cwt schema field", Kind::Function}));
  EXPECT_EQ(effects[2], (SchemaCompletion{"dark blue", "dark blue", "cwt dynamic alias enum colours", Kind::Function, true}));
  EXPECT_EQ(at(kGrouped, kThing, 5, 10, "inf"),
            (std::vector<SchemaCompletion>{{"infantry", "infantry", "cwt dynamic alias type unit", Kind::Function, true}}));
  const TypeInstanceIndex without_units;
  const auto unlisted = schema_completions(fixture_rules(), game_path(kGrouped), kThing, 5, 10, "", &without_units);
  ASSERT_TRUE(unlisted.has_value());
  for (const auto& e : *unlisted) EXPECT_NE(e.label.front(), '<') << e.label;

  EXPECT_EQ(at(kGrouped, kThing, 2, 13, "g").front(),
            (SchemaCompletion{"green", "green", "cwt enum colours", Kind::EnumMember}));
  EXPECT_EQ(at(kGrouped, "g = {\n  d = {\n    tag = \n  }\n}\n", 2, 10, "d").front(),
            (SchemaCompletion{"DAN", "DAN", "cwt complex_enum country_tags", Kind::EnumMember}));
  EXPECT_EQ(at(kGrouped, "g = {\n  d = {\n    label = \n  }\n}\n", 2, 12, "").front(),
            (SchemaCompletion{"first", "first", "cwt value labels", Kind::Value}));
  EXPECT_EQ(at("common/rulers/r.txt", "r = {\n  escort = i\n}\n", 1, 12, "i").front(),
            (SchemaCompletion{"infantry", "infantry", "cwt type unit", Kind::Reference}));
}

}  // namespace
}  // namespace kelm::game::eu4::editor::schema
