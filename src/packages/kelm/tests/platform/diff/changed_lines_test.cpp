/*
 * Checks lines_not_in, which yields one flag per line of the first text, true where the second
 * text has no line left to match it. An empty first text therefore gives an empty result.
 */
#include "kelm/platform/diff/changed_lines.h"

#include <gtest/gtest.h>

namespace kelm::platform::diff {
namespace {

TEST(LinesNotIn, Cases) {
  struct Case {
    const char* name;
    std::vector<std::string> text, other;
    std::vector<bool> expected;
  };
  // A match uses up its line in the other text: three "}" against two leave the third flagged.
  const Case cases[] = {
      {"equal", {"a", "b"}, {"a", "b"}, {false, false}},
      {"one value changed in the middle", {"a", "x = 50", "}"}, {"a", "x = 20", "}"}, {false, true, false}},
      {"lines added", {"a", "new", "b", "c", "more"}, {"a", "b", "c"}, {false, true, false, false, true}},
      {"lines removed leave the rest matched", {"a", "c"}, {"a", "b", "c"}, {false, false}},
      {"against nothing every line is new", {"a", "b"}, {}, {true, true}},
      {"an empty text", {}, {"a"}, {}},
      {"a repeated line is matched once", {"}", "}", "}"}, {"}", "}"}, {false, false, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines_not_in(c.text, c.other), c.expected) << c.name;
}

}  // namespace
}  // namespace kelm::platform::diff
