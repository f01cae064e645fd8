// Cursor lookups in byte positions, with non-ASCII text before the cursor on its line.

#include "kelm/game/eu4/editor/schema/interpret/cursor.h"
#include "editor_schema_support.h"

#include <gtest/gtest.h>

namespace kelm::game::eu4::editor::schema::interpret {
namespace {

using editor::testing::Keys;
using editor::testing::parse;

// Line 1 holds a string with two-byte characters before the block the cursor goes into.
constexpr std::string_view kText = "a = {\n\tname = \"Åland Ö\" b = { c = 1 }\n\td = 2\n}\ne = 3 # note\n";

// Byte offset at which a line begins, with lines counted from 0. The text must hold at least
// `line` newlines, because a failed `find` returns `npos` and adding 1 wraps it to 0.
std::size_t line_start(std::string_view text, std::size_t line) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < line; ++i) at = text.find('\n', at) + 1;
  return at;
}

TEST(CursorPosition, KeyPathOfTheEnclosingBlock) {
  const auto statements = parse(kText);
  const auto line1 = line_start(kText, 1);
  const auto column_of = [&](std::string_view needle) { return kText.find(needle) - line1; };
  struct Case {
    const char* name;
    std::size_t line;
    std::size_t column;
    Keys expected;
  };
  // A closing brace still belongs to its block, and the byte after it does not. The path names the
  // enclosing blocks but not the key under the cursor, so the cursor on `d` gives just `a`. A line
  // beyond the text gives the empty path.
  const Case cases[] = {
      {"inside_inner_block", 1, column_of("c = 1"), {"a", "b"}},
      {"on_the_closing_brace", 1, column_of("}\n\td"), {"a", "b"}},
      {"after_the_inner_block", 1, column_of("}\n\td") + 1, {"a"}},
      {"on_a_key", 2, 1, {"a"}},
      {"outside_everything", 4, 0, {}},
      {"on_a_comment", 4, 7, {}},
      {"past_the_end", 40, 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(key_path_at_position(statements, c.line, c.column), c.expected) << c.name;
  // The last argument is a path to start from: outside any block it comes back as given, with
  // nothing appended.
  EXPECT_EQ(key_path_at_position(statements, 4, 0, {"outer"}), (Keys{"outer"})) << "the given path stays";
}

TEST(CursorPosition, KeyAtAByteOffset) {
  const auto statements = parse(kText);
  const auto c = kText.find("c = 1");
  const auto found = key_at_offset(statements, c);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->key_path, (Keys{"a", "b"}));
  EXPECT_EQ(found->key, "c");
  EXPECT_EQ(found->range.start.offset, c);
  EXPECT_EQ(found->range.end.offset, c + 1) << "the end is exclusive";
  // Columns in ranges start at 1, whereas `key_path_at_position` takes them from 0, hence the
  // added 1.
  EXPECT_EQ(found->range.start.column, c - line_start(kText, 1) + 1) << "columns count bytes from 1";
  EXPECT_FALSE(key_at_offset(statements, c + 1)) << "just past the key";
  const auto b = key_at_offset(statements, kText.find("b = {"));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->key_path, (Keys{"a"}));
  EXPECT_EQ(b->key, "b");
  // An offset inside a string value finds no key, although the string lies within a block.
  EXPECT_FALSE(key_at_offset(statements, kText.find("Åland")));
  EXPECT_EQ(key_at_offset(statements, kText.find("e = 3"))->key, "e");
}

TEST(CursorPosition, KeyBeforeEquals) {
  // A key is found when the equals sign is the last thing on the line apart from spaces. With
  // several, the last one decides, so `x = y = ` gives `y`. Once a value or an opening brace
  // follows, as in `capital_scope = { add_b`, there is nothing to report, and an equals sign
  // inside an unclosed string does not count.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"\towner = ", "owner"},
      {"x = y = ", "y"},
      {"\"Å\" $p$ =", "$p$"},
      {"event_target:my_ally.x-1@a =", "event_target:my_ally.x-1@a"},
      {"no equals here", std::nullopt},
      {" = ", std::nullopt},
      {"a \" =", std::nullopt},
      {"capital_scope = { add_b", std::nullopt},
      {"a = { b = c } d", std::nullopt},
      {"a = { b = ", "b"},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(key_before_equals(line), expected) << line;
}

}  // namespace
}  // namespace kelm::game::eu4::editor::schema::interpret
