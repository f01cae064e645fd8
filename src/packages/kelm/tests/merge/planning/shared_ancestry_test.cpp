/*
 * Checks how resolve_shared_ancestry orders the nodes being joined and which of their common
 * ancestors it keeps. A test describes a graph as node specs of id, precedence and parent ids,
 * turns it into a dag with make_path_dag and passes that on with the joined ids and the final-join
 * flag. The result holds either an ancestry or an error text, and a dependency cycle that the
 * joined nodes reach gives the error.
 */
#include "kelm/merge/planning/dag_join/shared_ancestry.h"

#include <gtest/gtest.h>

#include "dag_fixture.h"

namespace kelm::merge::planning::dag_join {
namespace {

using testing::make_path_dag;
using testing::NodeSpec;
using Strings = std::vector<std::string>;

struct AncestryCase {
  const char* name;
  std::vector<NodeSpec> graph;
  Strings joined;
  Strings parents;
  Strings lowest_common_ancestors;
};

TEST(SharedAncestry, LowestCommonAncestorsAndParentOrder) {
  // Parents come back by ascending precedence, then by id, with duplicates folded: joining E (3)
  // and B (2) gives B, E. In that sibling case R and A are both common ancestors, but R is dropped
  // because A already descends from it.
  const std::vector<AncestryCase> cases = {
      {"independent roots", {{"A", 1, {}}, {"B", 2, {}}}, {"B", "A"}, {"A", "B"}, {}},
      {"siblings over a chain: only the nearest ancestor survives",
       {{"R", 0, {}}, {"A", 1, {"R"}}, {"B", 2, {"A"}}, {"E", 3, {"A"}}},
       {"E", "B"},
       {"B", "E"},
       {"A"}},
      {"a parent that depends on the other is the ancestor", {{"A", 1, {}}, {"B", 2, {"A"}}}, {"A", "B"},
       {"A", "B"}, {"A"}},
      {"criss-cross", {{"B", 2, {}}, {"A", 1, {}}, {"E", 3, {"A", "B"}}, {"D", 4, {"B", "A"}}}, {"D", "E"},
       {"E", "D"}, {"A", "B"}},
      {"the same id twice is its own ancestor", {{"A", 1, {}}}, {"A", "A"}, {"A"}, {"A"}},
      {"no precedence sorts last whatever the id", {{"Z", 5, {}}, {"A", std::nullopt, {}}}, {"A", "Z"}, {"Z", "A"},
       {}},
      {"equal precedence: shorter prefix id first", {{"ab", 1, {}}, {"a", 1, {}}}, {"ab", "a"}, {"a", "ab"}, {}},
      {"a cycle away from the joined nodes is not noticed",
       {{"A", 1, {}}, {"B", 2, {"A"}}, {"C", 3, {"A"}}, {"X", 4, {"Y"}}, {"Y", 5, {"X"}}},
       {"B", "C"},
       {"B", "C"},
       {"A"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dag = make_path_dag(c.graph);
    auto ancestry = resolve_shared_ancestry(c.joined, dag, false);
    // Guards the dereferences below, since reading the value of an expected that holds an error is
    // undefined. It also leaves the test at the first error, so later cases do not run.
    ASSERT_TRUE(ancestry.has_value()) << ancestry.error();
    EXPECT_EQ(ancestry->parents, c.parents);
    EXPECT_EQ(ancestry->lowest_common_ancestors, c.lowest_common_ancestors);
    EXPECT_FALSE(ancestry->final_join);
  }
}

TEST(SharedAncestry, FinalJoinFlagIsPassedThrough) {
  auto dag = make_path_dag({{"A", 1, {}}, {"B", 2, {}}});
  EXPECT_TRUE(resolve_shared_ancestry(Strings{"A", "B"}, dag, true)->final_join);
}

// Bit sets span several words once more than 64 nodes are joined.
TEST(SharedAncestry, ManyParentsOverOneRoot) {
  std::vector<NodeSpec> graph = {{"root", 0, {}}};
  Strings joined;
  for (int i = 0; i < 130; ++i) {
    auto id = "m" + std::to_string(1000 + i);
    // Ids m1000 to m1129 have equal length and precedence rises with them, so joined is already in
    // the order expected of parents.
    graph.push_back({id, static_cast<std::uint64_t>(i + 1), {"root"}});
    joined.push_back(id);
  }
  auto dag = make_path_dag(graph);
  auto ancestry = resolve_shared_ancestry(joined, dag, false);
  ASSERT_TRUE(ancestry.has_value());
  EXPECT_EQ(ancestry->parents, joined);
  EXPECT_EQ(ancestry->lowest_common_ancestors, Strings{"root"});

  // One parent missing its edge to the root leaves no common ancestor.
  graph.back().parents.clear();
  // The changed node is m1129; root is still an ancestor of the other 129, which is not enough to
  // count as common.
  auto without = resolve_shared_ancestry(joined, make_path_dag(graph), false);
  ASSERT_TRUE(without.has_value());
  EXPECT_TRUE(without->lowest_common_ancestors.empty());
}

TEST(SharedAncestry, CycleAmongAncestorsFails) {
  // C reaches A and D reaches B, so the cycle lies on the way up from both joined nodes, unlike
  // the X and Y cycle in the table above.
  auto dag = make_path_dag({{"A", 1, {"B"}}, {"B", 2, {"A"}}, {"C", 3, {"A"}}, {"D", 4, {"B"}}});
  auto ancestry = resolve_shared_ancestry(Strings{"C", "D"}, dag, false);
  ASSERT_FALSE(ancestry.has_value());
  EXPECT_EQ(ancestry.error(), "dependency cycle while resolving shared ancestry for common/test.txt");
}

}  // namespace
}  // namespace kelm::merge::planning::dag_join
