// Completion items of rule fields and the name lists of messages.

#include "kelm/game/eu4/editor/schema/interpret/completion_text.h"
#include "editor_schema_support.h"

#include <gtest/gtest.h>

namespace kelm::game::eu4::editor::schema::interpret {
namespace {

using editor::testing::fixture_rules;

// Counts from 1, so the last name equals `n`, and `n` = 0 gives an empty list.
std::vector<std::string> numbered(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i <= n; ++i) out.push_back(std::to_string(i));
  return out;
}

TEST(NameLists, JoinAndPreview) {
  EXPECT_EQ(join_names(std::vector<std::string>{"a", "b c"}), "`a`, `b c`");
  EXPECT_EQ(join_names(std::vector<std::string>{}), "");
  // Twelve names still fit whole, so the preview has no tail here. The thirteenth name in the next
  // check is the first to be replaced by a count: 13 - 12 = 1 more.
  EXPECT_EQ(preview_values(numbered(12)), "`1`, `2`, `3`, `4`, `5`, `6`, `7`, `8`, `9`, `10`, `11`, `12`");
  EXPECT_EQ(preview_values(numbered(13)), "`1`, `2`, `3`, `4`, `5`, `6`, `7`, `8`, `9`, `10`, `11`, `12`, ... 1 more");
  // The last comma of the preview stands just before the dots, so cutting there leaves the tail
  // alone: 20 names less the 12 shown makes 8 more.
  EXPECT_EQ(preview_values(numbered(20)).substr(preview_values(numbered(20)).rfind(',')), ", ... 8 more");
}

TEST(FieldItems, DetailAndPrefix) {
  // A description is cut at its first newline, so a long rule text stays a one-line detail.
  // Without a description the detail falls back to a fixed text.
  EXPECT_EQ(field_detail(std::string("Adds gold.\nMore words.")), "cwt: Adds gold.");
  EXPECT_EQ(field_detail(std::nullopt), "cwt schema field");
  game::schema::query::CompiledRuleField field{"Add_Gold", {}, {}, {}, {}};
  field.attributes.description = "Adds gold.";
  // The prefix is matched without regard to case, yet the item carries the key as the rules spell
  // it: `add_` finds `Add_Gold`.
  const auto item = field_completion_item(field, "add_");
  ASSERT_TRUE(item);
  EXPECT_EQ(*item, (EditorCompletionItem{"Add_Gold", "Add_Gold", "cwt: Adds gold.", CompletionItemKind::Field}));
  EXPECT_TRUE(field_completion_item(field, ""));
  // `gold` occurs inside the key but not at its start, so it does not match.
  EXPECT_FALSE(field_completion_item(field, "gold"));
  // Keys written as `enum[...]` or `<...>` name a set of possible keys instead of one literal key.
  // They give no item even for the empty prefix, which otherwise matches; the typed lookup in the
  // next test expands the enum form into its values.
  EXPECT_FALSE(field_completion_item({"enum[colours]", {}, {}, {}, {}}, ""));
  EXPECT_FALSE(field_completion_item({"<unit>", {}, {}, {}, {}}, ""));
}

TEST(FieldItems, TypedKeysOfferTheirValues) {
  const auto& q = fixture_rules();
  game::schema::query::CompiledRuleField parent{"effect", {}, {}, {}, {}};
  // `colours` below has no description of its own, so a detail with this text proves that the
  // parent's description was used.
  parent.attributes.description = "Parent doc.";
  const game::schema::query::CompiledRuleField colours{"enum[colours]", {}, {}, {}, {}};
  // The prefix `d` narrows the three values of the fixture's enum to one. A value with a space is
  // offered without added quotes.
  const auto items = typed_field_completion_items(q, nullptr, colours, &parent, "d");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], (EditorCompletionItem{"dark blue", "dark blue", "cwt: Parent doc.", CompletionItemKind::Field}));
  // Without a parent the lookup still works, and the empty prefix lets all three values through.
  EXPECT_EQ(typed_field_completion_items(q, nullptr, colours, nullptr, "").size(), 3u);
  // An enum the rules do not define yields an empty list, not an error.
  EXPECT_TRUE(typed_field_completion_items(q, nullptr, {"enum[missing]", {}, {}, {}, {}}, nullptr, "").empty());
  // A literal key passes through the typed lookup as a single plain item, and it too borrows the
  // parent's description.
  const auto plain = typed_field_completion_items(q, nullptr, {"size", {}, {}, {}, {}}, &parent, "s");
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].detail, "cwt: Parent doc.");
}

TEST(ReferenceValueItems, PrefixKeepsTheValueAsWrittenAndDetailNamesTheReference) {
  using Kind = CompletionItemKind;
  using Builder = std::optional<EditorCompletionItem> (*)(std::string_view, ReferenceKind, std::string_view,
                                                          std::string_view);
  // `reference_value_completion` also wants a completion kind, which this wrapper derives from the
  // reference kind. That gives it the same four parameters as the two dynamic builders, and as it
  // captures nothing it converts to the plain function pointer the table stores.
  const Builder as_value = [](std::string_view prefix, ReferenceKind kind, std::string_view name,
                              std::string_view value) {
    return reference_value_completion(prefix, value_completion_kind(kind), kind, name, value);
  };
  struct Case {
    Builder build;
    std::string_view prefix;
    ReferenceKind kind;
    std::string_view name;
    std::string_view value;
    // Empty when the prefix must reject the value.
    std::optional<EditorCompletionItem> expected;
  };
  // The rows for dynamic keys and aliases expect the item's last flag set, while the `as_value`
  // rows leave it at its default. Several rows pair a lower-case prefix with a mixed-case value,
  // so they hold only if matching ignores case and the item keeps the value's spelling. A prefix
  // longer than the value, such as `adm_tech_x` against `ADM_tech`, matches nothing.
  const Case cases[] = {
      {dynamic_key_completion, "ad", ReferenceKind::Enum, "techs", "ADM_tech",
       EditorCompletionItem{"ADM_tech", "ADM_tech", "cwt dynamic key enum techs", Kind::Field, true}},
      {dynamic_key_completion, "adm_tech_x", ReferenceKind::Enum, "techs", "ADM_tech", std::nullopt},
      {dynamic_key_completion, "", ReferenceKind::ComplexEnum, "country_tags", "SWE",
       EditorCompletionItem{"SWE", "SWE", "cwt dynamic key complex_enum country_tags", Kind::Field, true}},
      {dynamic_alias_completion, "ad", ReferenceKind::ValueSet, "flags", "ADM_tech",
       EditorCompletionItem{"ADM_tech", "ADM_tech", "cwt dynamic alias value_set flags", Kind::Function, true}},
      {dynamic_alias_completion, "b", ReferenceKind::ValueSet, "flags", "ADM_tech", std::nullopt},
      {as_value, "nor", ReferenceKind::Enum, "wind_names", "North_Wind",
       EditorCompletionItem{"North_Wind", "North_Wind", "cwt enum wind_names", Kind::EnumMember}},
      {as_value, "x", ReferenceKind::Enum, "wind_names", "North_Wind", std::nullopt},
      {as_value, "nor", ReferenceKind::ComplexEnum, "winds", "North_Wind",
       EditorCompletionItem{"North_Wind", "North_Wind", "cwt complex_enum winds", Kind::EnumMember}},
      {as_value, "", ReferenceKind::Value, "v", "North_Wind",
       EditorCompletionItem{"North_Wind", "North_Wind", "cwt value v", Kind::Value}},
      {as_value, "", ReferenceKind::ValueSet, "v", "North_Wind",
       EditorCompletionItem{"North_Wind", "North_Wind", "cwt value_set v", Kind::Value}},
      {as_value, "cou", ReferenceKind::Scope, "country", "Country",
       EditorCompletionItem{"Country", "Country", "cwt scope country", Kind::Reference}},
      {as_value, "north_wind_", ReferenceKind::Enum, "wind_names", "North_Wind", std::nullopt},
  };
  // Items are compared whole, so a wrong detail, kind or flag fails the row just as a wrong name
  // does.
  for (const auto& c : cases)
    EXPECT_EQ(c.build(c.prefix, c.kind, c.name, c.value), c.expected) << c.prefix << " " << c.value;
}

}  // namespace
}  // namespace kelm::game::eu4::editor::schema::interpret
