#include "kelm/merge/kernel/matching/match_trees.h"

#include <gtest/gtest.h>

#include "merge/kernel/matching/spec_trees.h"
#include "merge/kernel/table_tree_policy.h"

namespace kelm::merge::kernel::matching {
namespace {

using testing::build;
using testing::leaf;
using testing::lower;
using testing::node;
using testing::TableTreePolicy;
using tree::ChildCardinality;
using tree::ChildOrder;
using tree::NodeSpec;
using tree::NormalizedTree;
using tree::SemanticKey;


TEST(MatchTreesTest, IdenticalTreesMatchEveryNodeCertainly) {
  const auto a = lower("a = { b = 1 c = { d = 2 } } e = 3 e = 3");
  const Matching m = match_trees(kDefaultMatchOptions, a, a);
  EXPECT_EQ(m.size(), a.size());
  for (const MatchPair& p : m.pairs()) {
    EXPECT_EQ(p.left, p.right);
    EXPECT_EQ(p.kind, MatchKind::Identical);
    EXPECT_EQ(p.score, kCertain);
  }
  EXPECT_TRUE(m.ambiguities.records.empty());
}

TEST(MatchTreesTest, Roots) {
  // Roots of other labels stay unmatched; the rest still matches.
  const auto a = build(node("x", {leaf("k", "1", SemanticKey::unscoped("ns", "k"))}));
  const auto b = build(node("y", {leaf("k", "2", SemanticKey::unscoped("ns", "k"))}));
  const Matching apart = match_trees(kDefaultMatchOptions, a, b);
  EXPECT_FALSE(apart.left_matched(0));
  ASSERT_NE(apart.pair_for_left(1), nullptr);
  EXPECT_EQ(*apart.pair_for_left(1), (MatchPair{1, 1, kCertain, MatchKind::UniqueKey}));
  // Compatible roots of different content are assumed to correspond.
  const Matching assumed = match_trees(kDefaultMatchOptions, lower("a = 1"), lower("b = 2"));
  ASSERT_NE(assumed.pair_for_left(0), nullptr);
  EXPECT_EQ(*assumed.pair_for_left(0), (MatchPair{0, 0, 500000, MatchKind::Assumed}));
}

TEST(MatchTreesTest, ParentScopedKeysNeedMatchedParents) {
  // The `p` children sit under parents of different labels, so their parents never match.
  auto tree_under = [](std::string_view parent) {
    return build(node("file", {node(parent, {node("p", {leaf("v", "1"), leaf("w", "2")},
                                                  SemanticKey::scoped("ns", "p"))})}));
  };
  const auto a = tree_under("one");
  const auto b = tree_under("two");
  const Matching m = match_trees(kDefaultMatchOptions, a, b);
  EXPECT_FALSE(m.left_matched(2));
  EXPECT_FALSE(m.left_matched(1));
}

TEST(MatchTreesTest, Seed) {
  TableTreePolicy policy;
  const auto a = lower("a = { x = 1 } b = { y = 2 }", policy);
  const auto b = lower("b = { y = 2 } a = { x = 1 } c = 5", policy);
  // Left: 0 file, 1 a, 2 block, 3 x, 4 1, 5 b, 6 block, 7 y, 8 2.
  // Right: 0 file, 1 b, 2 block, 3 y, 4 2, 5 a, 6 block, 7 x, 8 1, 9 c, 10 5.
  Matching seed;
  seed.add_pair({1, 5, 300000, MatchKind::Assumed});     // identical subtrees: certain
  seed.add_pair({3, 11, 300000, MatchKind::Assumed});   // right node outside the tree
  seed.add_pair({8, 10, 400000, MatchKind::Similar});   // values 2 and 5: assumed, with the seed's score
  const Matching m = match_trees(kDefaultMatchOptions, a, b, &seed);
  EXPECT_EQ(*m.pair_for_left(1), (MatchPair{1, 5, kCertain, MatchKind::Identical}));
  EXPECT_EQ(*m.pair_for_left(8), (MatchPair{8, 10, 400000, MatchKind::Assumed}));
}

// Two `Boundary`-keyed blocks under the root: 0 file, 1 e(a), 2 v, 3 w, 4 e(b), 5 v, 6 w.
NormalizedTree two_boundaries() {
  SemanticKey boundary_a = SemanticKey::unscoped("ns", "a");
  boundary_a.lineage = tree::SemanticKeyLineage::Boundary;
  SemanticKey boundary_b = SemanticKey::unscoped("ns", "b");
  boundary_b.lineage = tree::SemanticKeyLineage::Boundary;
  return build(node("file", {node("e", {leaf("v", "1"), leaf("w", "2")}, boundary_a),
                             node("e", {leaf("v", "3"), leaf("w", "4")}, boundary_b)}));
}

TEST(MatchTreesTest, SeedFilterDropsPairsAcrossBoundaries) {
  const NormalizedTree t = two_boundaries();
  Matching seed;
  seed.add_pair({1, 4, kCertain, MatchKind::Assumed});
  seed.add_pair({4, 1, kCertain, MatchKind::Assumed});
  const Matching m = match_trees(kDefaultMatchOptions, t, t, &seed);
  // The boundaries are paired crosswise by the seed, so the identical children under them stay
  // apart; the roots lie under no boundary.
  EXPECT_TRUE(m.left_matched(0));
  EXPECT_FALSE(m.left_matched(2));
  EXPECT_FALSE(m.left_matched(5));
  EXPECT_FALSE(m.right_for_left(1).has_value());
  for (const Ambiguity& a : m.ambiguities.records) EXPECT_FALSE(a.candidates.empty());
}

TEST(MatchTreesTest, SeedFilterKeepsBoundariesNewToBothSides) {
  const NormalizedTree t = two_boundaries();
  const struct {
    std::vector<MatchPair> seed;
    bool a_kept;  // e(a) and its children paired with themselves
  } cases[] = {
      // Neither side's e(a) has a base counterpart: both revisions inserted it, and it stays one.
      {{{0, 0, kCertain, MatchKind::Assumed}}, true},
      {{{4, 4, kCertain, MatchKind::Assumed}}, true},
      // The right e(a) stands for another base node; the new left one is not it.
      {{{4, 1, kCertain, MatchKind::Assumed}}, false},
      {{{1, 4, kCertain, MatchKind::Assumed}}, false},
  };
  for (const auto& c : cases) {
    Matching seed;
    for (const MatchPair& p : c.seed) seed.add_pair(p);
    const Matching m = match_trees(kDefaultMatchOptions, t, t, &seed);
    for (NodeId n : {1u, 2u, 3u}) EXPECT_EQ(m.right_for_left(n) == n, c.a_kept) << c.seed[0].left << " " << n;
  }
}

TEST(MatchTreesTest, LargeGroupsAreBounded) {
  // 600 blocks a side under one repeated key, none alike: 360,000 member pairs are not weighed.
  TableTreePolicy policy;
  policy.default_namespace = "clausewitz.assignment.key";
  std::string a, b;
  for (int i = 0; i < 600; ++i) {
    a += "b = { x = " + std::to_string(i) + " }\n";
    b += "b = { x = " + std::to_string(i + 1000) + " }\n";
  }
  const Matching m = match_trees(kDefaultMatchOptions, lower(a, policy), lower(b, policy));
  EXPECT_EQ(m.bound_hits, (std::vector<BoundHit>{{0, 0, "match_duplicate_parent_keys", 360000}}));
  EXPECT_EQ(m.size(), 1u);

  // Recovery weighs the children of a pair only while their counts multiply to at most 100².
  struct Case {
    int children;
    bool recovered;
  };
  for (const Case c : {Case{100, true}, Case{101, false}}) {
    std::vector<NodeSpec> left_children, right_children;
    for (int i = 0; i < c.children; ++i) {
      left_children.push_back(leaf("a", std::to_string(i)));
      right_children.push_back(leaf("a", std::to_string(i + 1000)));
    }
    const Matching r = match_trees(kDefaultMatchOptions, build(node("root", std::move(left_children))),
                                   build(node("root", std::move(right_children))));
    EXPECT_EQ(r.size(), c.recovered ? 101u : 1u) << c.children;
    EXPECT_EQ(r.recovery_skips > 0, !c.recovered) << c.children;
  }
}

TEST(MatchTreesTest, RunsAreDeterministic) {
  TableTreePolicy policy;
  policy.default_namespace = "clausewitz.assignment.key";
  policy.anchors = {{"m", SemanticKey::scoped_mode2("ns", "m")}, {"n", SemanticKey::scoped_mode2("ns", "n")}};
  policy.signature_fields = {{"option", "name"}};
  const auto a = lower("a = { x = 1 y = 2 } b = { x = 1 } b = { y = 3 } c = { 1 2 3 } m = { q = 1 } n = 2 "
                       "option = { name = o } option = { name = o k = 1 }",
                       policy);
  const auto b = lower("b = { y = 3 z = 1 } a = { y = 2 x = 1 } b = { x = 1 } c = { 3 2 1 } d = 4 n = { q = 1 } "
                       "m = 3 option = { name = o k = 2 }",
                       policy);
  const Matching first = match_trees(kDefaultMatchOptions, a, b);
  EXPECT_EQ(first, match_trees(kDefaultMatchOptions, a, b));
  EXPECT_EQ(first.touched, match_trees(kDefaultMatchOptions, a, b).touched);
}

}  // namespace
}  // namespace kelm::merge::kernel::matching
