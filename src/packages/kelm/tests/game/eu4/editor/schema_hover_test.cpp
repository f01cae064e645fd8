// The schema hover of keys under the rule fixture: which paragraphs each kind of rule gives, in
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
  const auto offset = c.text.find(c.key);
  ASSERT_NE(offset, std::string::npos);
  const auto index = editor::testing::fixture_index();
  const auto hover = schema_hover(fixture_rules(), &index, game_path(c.path), c.text, offset + 1);
  ASSERT_EQ(hover.has_value(), c.markdown.has_value());
  if (!hover) return;
  EXPECT_EQ(hover->markdown, *c.markdown);
  EXPECT_EQ(hover->range.start.offset, offset);
  EXPECT_EQ(hover->range.end.offset, offset + std::string_view(c.key).size());
}

std::string in_definition(std::string_view body) { return "g = {\n  d = {\n    " + std::string(body) + "\n  }\n}\n"; }

INSTANTIATE_TEST_SUITE_P(
    Fixture, SchemaHovers,
    ::testing::Values(
        HoverCase{"EnumValue", "common/grouped/a.txt", in_definition("colour = red"), "colour",
                  "**colour**\n\nType: `Scalar`\n\nValue set: `enum` `colours`\n\nAllowed values: `dark blue`, `green`, "
                  "`red`"},
        HoverCase{"DynamicKey", "common/grouped/a.txt", in_definition("green = yes"), "green",
                  "**green**\n\nType: `Scalar`\n\nDynamic key: `enum` `colours`"},
        HoverCase{"DynamicAlias", "common/grouped/a.txt", in_definition("effect = { green = yes }"), "green",
                  "**green**\n\nType: `Scalar`\n\nDynamic alias: `enum` `colours`"},
        // The binder's first overload, unranked: the province one, declared last.
        HoverCase{"AliasScopes", "common/grouped/a.txt", in_definition("effect = { add_gold = 1 }"), "add_gold",
                  "**add_gold**\n\nType: `Scalar`\n\nScope context: scope=`province`"},
        HoverCase{"AliasPushScope", "common/grouped/a.txt", in_definition("effect = { every_owned_province = { } }"),
                  "every_owned_province", "**every_owned_province**\n\nType: `Block`\n\nScope context: push_scope=`province`"},
        HoverCase{"DocumentationScopesAndCardinality", "common/rulers/r.txt", "r = { title = x }", "title",
                  "**title**\n\nType: `Scalar`\n\nThe ruler's title.\n\nScope context: scope=`country`; "
                  "replace_scope=`root`\u2192`province`, `this`\u2192`country`\n\nCardinality: `0..2`"},
        // A declared modifier's value is a type marker.
        HoverCase{"DeclaredModifier", "common/grouped/a.txt", in_definition("modifier = { global_tax = 1 }"),
                  "global_tax", "**global_tax**\n\nType: `Marker`\n\nScope context: scope=`country`"},
        HoverCase{"KeyWithoutRule", "common/grouped/a.txt", in_definition("unknown = 1"), "unknown", std::nullopt},
        HoverCase{"NoBinding", "nowhere/a.txt", in_definition("colour = red"), "colour", std::nullopt},
        HoverCase{"ValueIsNoKey", "common/grouped/a.txt", in_definition("colour = red"), "red", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelm::game::eu4::editor::schema
