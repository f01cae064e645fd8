/*
 * Checks the comparison of parsed statements and the in-place removal of comments. Layout does not
 * count in the comparison, while order, spelling, kind of value and comment text do. The removal
 * is judged by that same comparison, so a fault in the first test also puts the second in doubt.
 */
#include "kelm/merge/structured/trivia/statement_equality.h"

#include <gtest/gtest.h>

#include "kelm/game/eu4/script/emit/emit.h"
#include "merge/kernel/table_tree_policy.h"

namespace kelm::merge::structured::trivia {
namespace {

using kernel::testing::parse_script;

TEST(StatementEqualityTest, Equality) {
  struct Case {
    const char* left;
    const char* right;
    bool equal;
  };
  // Numbers are compared as written, so 1.0 and 1 differ. Reordered fields differ as well, and so
  // does a block with an extra comment.
  const std::vector<Case> cases = {
      {"a = \"x\"", "a = x", false},
      {"a = yes", "\n\n   a   =   yes", true},
      {"a = yes", "a = no", false},
      {"a = 1.0", "a = 1", false},
      {"a = { b = 1 c = 2 }", "a = { c = 2 b = 1 }", false},
      {"a = { b = 1 }", "a = { b = 1 # note\n }", false},
      {"a = { b }", "a = { b = b }", false},
      {"a = { }", "a = x", false},
      {"# one", "# one", true},
      {"# one", "# two", false},
  };
  for (const Case& c : cases) {
    const auto left = parse_script(c.left);
    const auto right = parse_script(c.right);
    EXPECT_EQ(statement_lists_equal(left.statements, right.statements), c.equal) << c.left << " | " << c.right;
    // Each script here has exactly one top-level statement, so front() is valid and both
    // comparisons must give the same answer.
    EXPECT_EQ(statements_equal(left.statements.front(), right.statements.front()), c.equal) << c.left;
  }
}

TEST(StatementEqualityTest, StripComments) {
  struct Case {
    const char* script;
    const char* stripped;
  };
  // Removal reaches blocks at any depth shown here, including a block that is itself an item
  // without a key. A script of comments alone becomes an empty list.
  const std::vector<Case> cases = {
      {"# a\n# b", ""},
      {"a = { # in\n b = 1 } # after", "a = { b = 1 }"},
      {"x = { { # in item\n c = 1 } }", "x = { { c = 1 } }"},
      {"a = 1 b = { c = { # deep\n d = 2 } }", "a = 1 b = { c = { d = 2 } }"},
  };
  for (const Case& c : cases) {
    auto file = parse_script(c.script);
    strip_comments(file.statements);
    EXPECT_TRUE(statement_lists_equal(file.statements, parse_script(c.stripped).statements))
        << c.script << " gave " << game::eu4::script::emit::emit_statements(file.statements);
  }
  // This pair is unequal in the table of the first test because of the note; once the note is
  // stripped it must be equal.
  auto left = parse_script("a = { b = 1 # note\n }");
  auto right = parse_script("a = { b = 1 }");
  strip_comments(left.statements);
  EXPECT_TRUE(statement_lists_equal(left.statements, right.statements));
}

}  // namespace
}  // namespace kelm::merge::structured::trivia
