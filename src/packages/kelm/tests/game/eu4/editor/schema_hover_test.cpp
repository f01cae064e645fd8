// The schema hover of keys under the rule fixture: the paragraphs a rule with text gives, in
// which order, and where there is nothing to say.

#include "kelm/game/eu4/editor/schema/schema_hover.h"
#include "editor_schema_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelm::game::eu4::editor::schema {
namespace {

using editor::testing::fixture_rules;
using game::schema::testing::game_path;

// Asks for the hover of a key inside a short snippet and compares the complete markdown and the
// highlighted range. A case gives a path, which selects the rules, and a text in which the key is
// searched; the position found serves both as the cursor and as the expected range. An empty
// markdown means that no hover may appear.
struct HoverCase {
  const char* name;
  const char* path;
  std::string text;
  const char* key;  // hovered at its first occurrence
  std::optional<std::string> markdown;
};

class SchemaHovers : public ::testing::TestWithParam<HoverCase> {};

TEST_P(SchemaHovers, DescribeTheFirstMatchingRule) {
  const auto& c = GetParam();
  // Takes the first occurrence, so a case's key must not appear earlier in its text, not even
  // inside another word.
  const auto offset = c.text.find(c.key);
  ASSERT_NE(offset, std::string::npos);
  const auto index = editor::testing::fixture_index();
  // The cursor is placed one byte into the word, yet the expected range still starts at the word's
  // first byte.
  const auto hover = schema_hover(fixture_rules(), &index, game_path(c.path), c.text, offset + 1);
  // Comparing presence first makes both dereferences below valid; when neither side has a value
  // the test ends at the next line.
  ASSERT_EQ(hover.has_value(), c.markdown.has_value());
  if (!hover) return;
  EXPECT_EQ(hover->markdown, *c.markdown);
  EXPECT_EQ(hover->range.start.offset, offset);
  EXPECT_EQ(hover->range.end.offset, offset + std::string_view(c.key).size());
}

// Puts the body two blocks deep, where the rules for a definition's fields apply. The wrapper is
// 18 bytes long before the body, so hover offsets in these cases start from there.
std::string in_definition(std::string_view body) { return "g = {\n  d = {\n    " + std::string(body) + "\n  }\n}\n"; }

// The expected strings fix the paragraph order: bold key, rule text, then scope, allowed values or
// scope change, separated by blank lines.
INSTANTIATE_TEST_SUITE_P(
    Fixture, SchemaHovers,
    ::testing::Values(
        HoverCase{"TextAndScope", "common/rulers/r.txt", "r = { title = x }", "title",
                  "**title**\n\nThe ruler's title.\n\nScope: `country`"},
        HoverCase{"TextAndAllowedValues", "common/rulers/r.txt", "r = { favourite = red }", "favourite",
                  "**favourite**\n\nThe ruler's favourite colour.\n\nAllowed values: `dark blue`, `green`, `red`"},
        HoverCase{"AliasTextAndTheScopeItOpens", "common/grouped/a.txt",
                  in_definition("effect = { every_owned_province = { } }"), "every_owned_province",
                  "**every_owned_province**\n\nRuns the effects for every owned province.\n\nChanges the scope to "
                  "`province`"},
        // A rule without text has nothing a modder could read: its type, values and scopes alone
        // make no hover.
        HoverCase{"EnumValueWithoutText", "common/grouped/a.txt", in_definition("colour = red"), "colour", std::nullopt},
        HoverCase{"DynamicKeyWithoutText", "common/grouped/a.txt", in_definition("green = yes"), "green", std::nullopt},
        HoverCase{"ScopedAliasWithoutText", "common/grouped/a.txt", in_definition("effect = { add_gold = 1 }"),
                  "add_gold", std::nullopt},
        HoverCase{"DeclaredModifierWithoutText", "common/grouped/a.txt",
                  in_definition("modifier = { global_tax = 1 }"), "global_tax", std::nullopt},
        HoverCase{"KeyWithoutRule", "common/grouped/a.txt", in_definition("unknown = 1"), "unknown", std::nullopt},
        HoverCase{"NoBinding", "nowhere/a.txt", in_definition("colour = red"), "colour", std::nullopt},
        HoverCase{"ValueIsNoKey", "common/rulers/r.txt", "r = { title = x }", "x", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelm::game::eu4::editor::schema
