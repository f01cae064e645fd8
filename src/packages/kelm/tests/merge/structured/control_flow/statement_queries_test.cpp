/*
 * Tests read-only searches over parsed statements: finding else and else_if branches that belong
 * to no if, and asking whether a statement holds a comment, an if block or a given key at some
 * depth.
 */
#include "kelm/merge/structured/control_flow/statement_queries.h"

#include <gtest/gtest.h>

#include "merge/kernel/table_tree_policy.h"

namespace kelm::merge::structured::control_flow {
namespace {

using kernel::testing::parse_script;

// The index in a path counts earlier siblings with the same key, so the second else is else[1].
// Two ifs in a row can each take an else. Comments and bare values between branches do not end a
// chain, but another assignment does, and so does an else_if without a limit.
TEST(StatementQueriesTest, OrphanBranchPaths) {
  struct Case {
    const char* script;
    std::vector<std::string> orphans;
  };
  const std::vector<Case> cases = {
      {"if = { a = 1 } else = { b = 1 }", {}},
      {"else = { b = 1 }", {"$/else[0]"}},
      {"if = { } if = { } else = { } else = { }", {}},
      {"if = { } x = 1 else = { }", {"$/else[0]"}},
      {"if = { } # note\n else = { }", {}},
      {"if = { } { item } else = { }", {}},
      {"if = { } else_if = { x = 1 } else = { }", {"$/else[0]"}},
      {"if = { } else_if = { limit = { x = 1 } } else = { }", {}},
      {"else_if = { limit = { } } else_if = { }", {"$/else_if[0]", "$/else_if[1]"}},
      {"if = { } other = { } else = { }", {"$/else[0]"}},
      {"country_event = { immediate = { if = { } else = { } else = { } } }",
       {"$/country_event[0]/immediate[0]/else[1]"}},
      {"a = { else = { } } a = { else = { else = { } } }",
       {"$/a[0]/else[0]", "$/a[1]/else[0]", "$/a[1]/else[0]/else[0]"}},
  };
  for (const Case& c : cases) EXPECT_EQ(orphan_branch_paths(parse_script(c.script).statements), c.orphans) << c.script;
}

// The statement itself counts as well as its contents. An if counts only with a block as its
// value, whereas limit counts with a scalar too.
TEST(StatementQueriesTest, Contains) {
  struct Case {
    const char* script;
    bool comment, has_if, has_limit;
  };
  const std::vector<Case> cases = {
      {"a = 1", false, false, false},
      {"limit = 1", false, false, true},
      {"a = { b = { # deep\n } }", true, false, false},
      {"a = { { if = { limit = { } } } }", false, true, true},
      {"a = { if = yes }", false, false, false},
      {"if = { }", false, true, false},
  };
  for (const Case& c : cases) {
    const auto file = parse_script(c.script);
    const auto& s = file.statements.front();
    EXPECT_EQ(contains_comment(s), c.comment) << c.script;
    EXPECT_EQ(contains_if(s), c.has_if) << c.script;
    EXPECT_EQ(contains_key("limit", s), c.has_limit) << c.script;
  }
  // A comment standing alone is a statement of its own and must be found without descending.
  EXPECT_TRUE(contains_comment(parse_script("# alone").statements.front()));
}

}  // namespace
}  // namespace kelm::merge::structured::control_flow
