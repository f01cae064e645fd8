#include "kelm/merge/kernel/delta/revision_delta.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "merge/kernel/table_tree_policy.h"

namespace kelm::merge::kernel::delta {
namespace {

using matching::kCertain;
using matching::Matching;
using matching::MatchKind;
using testing::lower;
using tree::NodeId;

Matching pairs(std::initializer_list<std::pair<NodeId, NodeId>> list) {
  Matching m;
  for (auto [l, r] : list) EXPECT_TRUE(m.add_pair({l, r, kCertain, MatchKind::Assumed}));
  return m;
}

RevisionNode b(NodeId n) { return {0, n}; }
RevisionNode v(NodeId n) { return {1, n}; }

TEST(RevisionDeltaTest, IdenticalTreesGiveNoEdits) {
  const auto t = lower("a = { b = 1 c = 2 } d = 3");
  Matching m;
  for (NodeId i = 0; i < t.size(); ++i) m.add_pair({i, i, kCertain, MatchKind::Identical});
  const auto d = compute_revision_delta(t, 1, t, m);
  EXPECT_TRUE(d.edits.empty());
  EXPECT_TRUE(d.successors.empty());
  EXPECT_EQ(d.correspondence.size(), t.size());
  EXPECT_EQ(d.base, (MergeInputId{0, t.digest(0)}));
  EXPECT_EQ(d.revision, (MergeInputId{1, t.digest(0)}));
}

TEST(RevisionDeltaTest, EmptyMatchingDeletesAndInsertsTheRoots) {
  const auto base = lower("a = 1");
  const auto rev = lower("a = 1 b = 2");
  const auto d = compute_revision_delta(base, 1, rev, Matching{});
  ASSERT_EQ(d.edits.size(), 2u);
  EXPECT_EQ(d.edits[0], DeltaEdit(Delete{std::nullopt, b(0), base.digest(0), 1}));
  EXPECT_EQ(d.edits[1], DeltaEdit(Insert{v(0), 0, rev.digest(0), std::nullopt}));
  EXPECT_EQ(d.successors, (std::vector<SuccessorConstraint>{{std::nullopt, v(0), std::nullopt, v(1), std::nullopt, v(3)}}));
}

TEST(RevisionDeltaTest, TopNodesOfDeletedAndInsertedSubtrees) {
  // base: 0 file, 1 a, 2 block, 3 b, 4 1, 5 c, 6 2; revision: 0 file, 1 c, 2 2, 3 e, 4 block, 5 f, 6 1
  const auto base = lower("a = { b = 1 } c = 2");
  const auto rev = lower("c = 2 e = { f = 1 }");
  const auto d = compute_revision_delta(base, 1, rev, pairs({{0, 0}, {5, 1}, {6, 2}}));
  EXPECT_EQ(d.edits, (std::vector<DeltaEdit>{Delete{b(0), b(1), base.digest(1), 1}, Insert{v(3), 1, rev.digest(3), v(0)}}));
  // c stands before e, which the base cannot order.
  EXPECT_EQ(d.successors, (std::vector<SuccessorConstraint>{{b(0), v(0), b(5), v(1), std::nullopt, v(3)}}));
}

TEST(RevisionDeltaTest, RenameUpdateAndMove) {
  // base: 0 file, 1 a, 2 block, 3 x, 4 1, 5 b, 6 block; revision: 0 file, 1 a, 2 block, 3 k, 4 block, 5 x, 6 2
  const auto base = lower("a = { x = 1 } b = { }");
  const auto rev = lower("a = { } k = { x = 2 }");
  const auto d = compute_revision_delta(base, 1, rev, pairs({{0, 0}, {1, 1}, {2, 2}, {5, 3}, {6, 4}, {3, 5}, {4, 6}}));
  // In base-node order; per node Rename, Update, Move.
  const std::vector<DeltaEdit> expected{
      Move{b(2), v(4), b(3), v(5)},
      Update{b(4), v(6)},
      Rename{{std::nullopt, "b"}, {std::nullopt, "k"}, b(5), v(3)},
      Update{b(5), v(3)},
      Update{b(6), v(4)},  // the block's label names its key
  };
  EXPECT_EQ(d.edits, expected);
}

TEST(RevisionDeltaTest, SiblingOrder) {
  struct Case {
    const char* base;
    const char* revision;
    std::initializer_list<std::pair<NodeId, NodeId>> matching;
    std::size_t constraints;
  };
  const Case cases[] = {
      // swapped: one constraint for the swapped pair
      {"a = 1 b = 2", "b = 2 a = 1", {{0, 0}, {1, 3}, {2, 4}, {3, 1}, {4, 2}}, 1},
      // a new sibling between two kept ones: the two pairs that involve it
      {"a = 1 b = 2", "a = 1 n = 0 b = 2", {{0, 0}, {1, 1}, {2, 2}, {3, 5}, {4, 6}}, 2},
      // the children of a disjunction have no order
      {"OR = { a = 1 b = 2 }", "OR = { b = 2 a = 1 }", {{0, 0}, {1, 1}, {2, 2}, {3, 5}, {4, 6}, {5, 3}, {6, 4}}, 0},
  };
  for (const auto& c : cases) {
    const auto base = lower(c.base);
    const auto rev = lower(c.revision);
    EXPECT_EQ(compute_revision_delta(base, 1, rev, pairs(c.matching)).successors.size(), c.constraints) << c.revision;
  }
}

TEST(RevisionDeltaTest, NoMoveOutOfADeletedParent) {
  // base: 0 file, 1 a, 2 block, 3 x, 4 1. The base's x matched to the revision's root: its base
  // parent is unmatched and it has no parent in the revision.
  const auto base = lower("a = { x = 1 }");
  const auto rev = lower("x = 1");
  const auto d = compute_revision_delta(base, 1, rev, pairs({{3, 0}}));
  for (const auto& e : d.edits) EXPECT_FALSE(std::holds_alternative<Move>(e));
  // Matched under a parent in the revision, the same node has moved.
  const auto moved = compute_revision_delta(base, 1, rev, pairs({{3, 1}}));
  EXPECT_NE(std::find(moved.edits.begin(), moved.edits.end(), DeltaEdit(Move{b(2), v(0), b(3), v(1)})),
            moved.edits.end());
}

}  // namespace
}  // namespace kelm::merge::kernel::delta
