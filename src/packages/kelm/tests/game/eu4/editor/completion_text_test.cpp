// Completion items of rule fields and the name lists of messages.

#include "game/eu4/editor/schema/interpret/completion_text.h"
#include "editor_schema_support.h"

#include <gtest/gtest.h>

namespace kelm::game::eu4::editor::schema::interpret {
namespace {

using editor::testing::fixture_rules;

std::vector<std::string> numbered(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i <= n; ++i) out.push_back(std::to_string(i));
  return out;
}

TEST(NameLists, JoinAndPreview) {
  EXPECT_EQ(join_names(std::vector<std::string>{"a", "b c"}), "`a`, `b c`");
  EXPECT_EQ(join_names(std::vector<std::string>{}), "");
  EXPECT_EQ(preview_values(numbered(12)), "`1`, `2`, `3`, `4`, `5`, `6`, `7`, `8`, `9`, `10`, `11`, `12`");
  EXPECT_EQ(preview_values(numbered(13)), "`1`, `2`, `3`, `4`, `5`, `6`, `7`, `8`, `9`, `10`, `11`, `12`, ... 1 more");
  EXPECT_EQ(preview_values(numbered(20)).substr(preview_values(numbered(20)).rfind(',')), ", ... 8 more");
}

TEST(FieldItems, DetailAndPrefix) {
  EXPECT_EQ(field_detail(std::string("Adds gold.\nMore words.")), "cwt: Adds gold.");
  EXPECT_EQ(field_detail(std::nullopt), "cwt schema field");
  game::schema::query::CompiledRuleField field{"Add_Gold", {}, {}, {}, {}};
  field.attributes.description = "Adds gold.";
  const auto item = field_completion_item(field, "add_");
  ASSERT_TRUE(item);
  EXPECT_EQ(*item, (EditorCompletionItem{"Add_Gold", "Add_Gold", "cwt: Adds gold.", CompletionItemKind::Field}));
  EXPECT_TRUE(field_completion_item(field, ""));
  EXPECT_FALSE(field_completion_item(field, "gold"));
  EXPECT_FALSE(field_completion_item({"enum[colours]", {}, {}, {}, {}}, ""));
  EXPECT_FALSE(field_completion_item({"<unit>", {}, {}, {}, {}}, ""));
}

TEST(FieldItems, TypedKeysOfferTheirValues) {
  const auto& q = fixture_rules();
  game::schema::query::CompiledRuleField parent{"effect", {}, {}, {}, {}};
  parent.attributes.description = "Parent doc.";
  const game::schema::query::CompiledRuleField colours{"enum[colours]", {}, {}, {}, {}};
  const auto items = typed_field_completion_items(q, nullptr, colours, &parent, "d");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], (EditorCompletionItem{"dark blue", "dark blue", "cwt: Parent doc.", CompletionItemKind::Field}));
  EXPECT_EQ(typed_field_completion_items(q, nullptr, colours, nullptr, "").size(), 3u);
  EXPECT_TRUE(typed_field_completion_items(q, nullptr, {"enum[missing]", {}, {}, {}, {}}, nullptr, "").empty());
  const auto plain = typed_field_completion_items(q, nullptr, {"size", {}, {}, {}, {}}, &parent, "s");
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].detail, "cwt: Parent doc.");
}

}  // namespace
}  // namespace kelm::game::eu4::editor::schema::interpret
