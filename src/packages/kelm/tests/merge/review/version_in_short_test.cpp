// Versions of a conflict in short: a block's lines and what one version changes against another.

#include "kelm/merge/review/version_in_short.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merge/kernel/table_tree_policy.h"

namespace kelm::merge::review {
namespace {

std::vector<std::string> script_lines(std::string_view text) {
  return block_lines(kernel::testing::parse_script(text).statements);
}

// Each leaf becomes one line with its enclosing keys joined by slashes. An empty block still gives
// a line, a bare list item becomes the end of the path, quotes stay and script comments vanish.
TEST(VersionInShort, BlockLines) {
  EXPECT_EQ(script_lines("if = { limit = { tag = ENG } leader = \"James Stuart\" } # a comment\nelse = { } reforms = { a b }"),
            (std::vector<std::string>{"if/limit/tag = ENG", "if/leader = \"James Stuart\"", "else = {}", "reforms/a",
                                      "reforms/b"}));
}

TEST(VersionInShort, ChangesAgainstAnotherVersion) {
  // `x = 1` is there twice because repeats count: a version with it once drops one line, while a
  // mere change of order is no change.
  const std::vector<std::string> base = script_lines("if = { x = 1 x = 1 y = 2 }");
  const struct {
    const char* name;
    const char* version;
    std::string changes;
  } cases[] = {
      {"the same lines", "if = { y = 2 x = 1 x = 1 }", ""},
      {"a repeated line taken once", "if = { x = 1 y = 2 }", "drops `if/x = 1`"},
      {"added and dropped", "if = { x = 1 x = 1 z = 3 }", "adds `if/z = 3` and drops `if/y = 2`"},
      {"more than three", "if = { x = 1 x = 1 y = 2 a = 1 b = 2 c = 3 d = 4 e = 5 }",
       "adds `if/a = 1`, `if/b = 2`, `if/c = 3` (and 2 more)"},
      // A long line keeps its first key and its last ones.
      {"a long line", "if = { x = 1 x = 1 y = 2 random_owned_province = { limit = { area = highlands_area } "
                      "spawn_rebels = { type = pretender_rebels } } }",
       "adds `if/random_owned_province/limit/area = highlands_area`, `if/.../spawn_rebels/type = pretender_rebels`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Of five added lines three are shown, then `(and 2 more)`. The path line of 52 characters
    // stays whole; the one of 61 loses its middle key to `...`.
    EXPECT_EQ(changes_against(script_lines(c.version), base), c.changes);
  }
}

TEST(VersionInShort, LinesOfItsOwn) {
  const std::vector<std::string> one = script_lines("if = { x = 1 y = 2 }");
  const std::vector<std::string> two = script_lines("if = { x = 1 z = 3 }");
  // Holds pointers, so the compared versions must outlive the list.
  const std::vector<const std::vector<std::string>*> others{&two};
  EXPECT_EQ(lines_of_its_own(one, others), "has `if/y = 2`");
  // Against an identical version no line is its own, and the text is empty.
  EXPECT_EQ(lines_of_its_own(two, std::vector<const std::vector<std::string>*>{&two}), "");
}

TEST(VersionInShort, InOneLine) {
  // The given key is taken off together with its equals sign, and line breaks and tabs shrink to
  // single spaces.
  EXPECT_EQ(in_one_line("v = {\n\ta = 1\n}\n", "v"), "{ a = 1 }");
  EXPECT_EQ(in_one_line(std::string(100, 'x')), std::string(77, 'x') + "...");
}

}  // namespace
}  // namespace kelm::merge::review
