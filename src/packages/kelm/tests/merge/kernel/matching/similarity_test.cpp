/*
 * Checks the similarity measures and the passes that pair nodes by them, each called directly on a
 * small tree with a prepared Matching. Scores are integers in millionths, so 500000 is one half,
 * and fractions are cut off. The first tests fix the arithmetic of descendant and bag similarity.
 * The later ones run the container, duplicate-key and recovery passes and compare the pairs and
 * ambiguities they leave behind. Expected ids follow preorder, with the root at 0.
 */
#include "kelm/merge/kernel/matching/similarity.h"

#include <gtest/gtest.h>

#include "kelm/merge/kernel/matching/match_trees.h"
#include "kelm/merge/kernel/matching/similarity_passes.h"
#include "merge/kernel/matching/spec_trees.h"
#include "merge/kernel/table_tree_policy.h"

namespace kelm::merge::kernel::matching {
namespace {

using testing::build;
using testing::leaf;
using testing::lower;
using testing::node;
using testing::root_of;
using testing::signed_node;
using testing::TableTreePolicy;
using tree::NodeSpec;
using tree::SemanticKey;

// Builds the state a pass starts from. The pairs are marked Assumed with full certainty, so they
// can be told from the Similar pairs that a pass adds.
Matching with_pairs(std::initializer_list<std::pair<NodeId, NodeId>> pairs) {
  Matching m;
  for (const auto& [l, r] : pairs) m.add_pair({l, r, kCertain, MatchKind::Assumed});
  return m;
}

// The expected values fit twice the matched descendants over both descendant counts plus 2. For
// node 1 with itself that is 4 / (2 + 2 + 2), cut to 666666.
TEST(SimilarityTest, DescendantSimilarity) {
  // 0 root, 1 c, 2 v, 3 w, 4 d, 5 v, 6 x
  const auto t = root_of({node("c", {leaf("v", "1"), leaf("w", "2")}), node("d", {leaf("v", "1")}), leaf("x", "1")});
  // Pairs each node with itself, so whether a descendant counts depends only on which two subtrees
  // are compared.
  const Matching all = with_pairs({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}});
  struct Case {
    NodeId l, r;
    bool matched;
    Score expected;
  };
  // In the row for 1 and 4, nodes 2 and 3 do have partners, but those lie under right node 1 and
  // not under 4, so they add nothing.
  const Case cases[] = {
      {4, 4, true, 500000},   // one descendant each, matched: just enough for the container pass
      {1, 1, true, 666666},   // two each
      {1, 1, false, 0},       // nothing matched
      {6, 6, true, 0},        // leaves
      {1, 4, true, 0},        // partners outside the right subtree
      {0, 0, true, 857142},   // 6 of 6 each: 12 / 14
  };
  for (const Case& c : cases)
    EXPECT_EQ(descendant_similarity(t, t, c.matched ? all : Matching{}, c.l, c.r), c.expected) << c.l << "," << c.r;
}

// The scores are twice the shared entries over the sum of both bag sizes, with k itself counted as
// an entry. Nodes 1 and 3 share only k, giving 2 / 4; nodes 5 and 8 share k and a=1, giving 4 / 6.
TEST(SimilarityTest, BagSimilarityAndBestCandidatesThreshold) {
  // 0 root, 1 k{a=1}, 2 a, 3 k{a=2}, 4 a, 5 k{a=1 b=1}, 6 a, 7 b, 8 k{a=1 b=2}, 9 a, 10 b
  const auto t = root_of({node("k", {leaf("a", "1")}), node("k", {leaf("a", "2")}),
                          node("k", {leaf("a", "1"), leaf("b", "1")}), node("k", {leaf("a", "1"), leaf("b", "2")})});
  EXPECT_EQ(bag_similarity(label_value_bag(t, 1), label_value_bag(t, 3)), 500000u);
  EXPECT_EQ(bag_similarity(label_value_bag(t, 5), label_value_bag(t, 8)), 666666u);
  EXPECT_EQ(bag_similarity(label_value_bag(t, 1), label_value_bag(t, 1)), 1000000u);
  // Two empty bags score 0 and are not treated as equal.
  EXPECT_EQ(bag_similarity(LabelValueBag{}, LabelValueBag{}), 0u);
  BagCache bags(t, t);
  // Exactly the threshold is not enough.
  const auto at_threshold = best_candidates(t, t, Matching{}, {1}, {3}, 500000, bags);
  EXPECT_TRUE(at_threshold.left.empty());
  // Node 5 shares only k with node 3, 2 / 5 or 400000, which is under the threshold. That leaves 8
  // as the single best candidate.
  const auto above = best_candidates(t, t, Matching{}, {5}, {3, 8}, 500000, bags);
  ASSERT_TRUE(above.left.contains(5));
  EXPECT_EQ(above.left.at(5).best, 666666u);
  EXPECT_EQ(above.left.at(5).nodes, (std::vector<NodeId>{8}));
}

// Unlike best_candidates, this pass accepts a score equal to the threshold. In the tied case the
// left container has four descendants and each right one has two, both matched, so both score 4 /
// (4 + 2 + 2) = 500000 and neither is taken.
TEST(SimilarityTest, ContainerPass) {
  const SemanticKey scoped = SemanticKey::scoped("ns", "c");
  struct Case {
    std::string name;
    tree::NormalizedTree left, right;
    Matching start;
    std::vector<MatchPair> pairs;  // after the pass, beside the start pairs
    std::vector<Ambiguity> ambiguities;
  };
  std::vector<Case> cases;
  // 0 root, 1 c, 2 v
  cases.push_back({"exactly the threshold is accepted", root_of({node("c", {leaf("v", "1")})}),
                   root_of({node("c", {leaf("v", "1")})}), with_pairs({{0, 0}, {2, 2}}),
                   {{1, 1, 500000, MatchKind::Similar}}, {}});
  // Left: 0 root, 1 c, 2 a, 3 b, 4 x, 5 y. Right: 0 root, 1 c, 2 a, 3 b, 4 c, 5 x, 6 y.
  cases.push_back({"tied candidates make an ambiguity",
                   root_of({node("c", {leaf("a", "1"), leaf("b", "1"), leaf("x", "1"), leaf("y", "1")})}),
                   root_of({node("c", {leaf("a", "1"), leaf("b", "1")}), node("c", {leaf("x", "1"), leaf("y", "1")})}),
                   with_pairs({{0, 0}, {2, 2}, {3, 3}, {4, 5}, {5, 6}}),
                   {},
                   {{{1, 4}, 1, 500000}}});
  // The leaves are matched, which would be enough for 500000, but without a pair for the roots the
  // scoped key has no parent to be looked up under.
  cases.push_back({"a scoped key needs its parent matched", root_of({node("c", {leaf("v", "1")}, scoped)}),
                   root_of({node("c", {leaf("v", "1")}, scoped)}), with_pairs({{2, 2}}), {}, {}});
  // The same trees as in the case before; only the added root pair makes the containers match.
  cases.push_back({"a scoped key looks among the children of the parent's partner",
                   root_of({node("c", {leaf("v", "1")}, scoped)}), root_of({node("c", {leaf("v", "1")}, scoped)}),
                   with_pairs({{0, 0}, {2, 2}}), {{1, 1, 500000, MatchKind::Similar}}, {}});
  for (Case& c : cases) {
    Matching m = c.start;
    // The start pairs are expected back unchanged, so a pass that dropped or altered one would
    // fail here.
    std::vector<MatchPair> expected = c.start.pairs();
    expected.insert(expected.end(), c.pairs.begin(), c.pairs.end());
    // The comparison is by position in the list, and a new pair can fall between the start pairs,
    // as {1, 1} does between {0, 0} and {2, 2}.
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.left < b.left; });
    match_similar_containers(c.left, c.right, m, 500000);
    EXPECT_EQ(m.pairs(), expected) << c.name;
    EXPECT_EQ(m.ambiguities.records, c.ambiguities) << c.name;
  }
}

// The two b entries swap places between the sides and each right one gains a w, so neither
// position nor equality of subtrees can find the pairs. Content must send left 1 to right 9 and
// left 7 to right 1.
TEST(SimilarityTest, RepeatedParentKeysPairByContent) {
  TableTreePolicy policy;
  policy.default_namespace = "clausewitz.assignment.key";
  // Left: 0 file, 1 b, 2 block, 3 x, 4 1, 5 y, 6 2, 7 b, 8 block, 9 x, 10 3, 11 z, 12 4.
  // Right: 0 file, 1 b, 2 block, 3 x, 4 3, 5 z, 6 4, 7 w, 8 5, 9 b, 10 block, 11 x, 12 1, 13 y, 14 2, 15 w, 16 6.
  const auto l = lower("b = { x = 1 y = 2 } b = { x = 3 z = 4 }", policy);
  const auto r = lower("b = { x = 3 z = 4 w = 5 } b = { x = 1 y = 2 w = 6 }", policy);
  Matching m = with_pairs({{0, 0}});
  ChangeCursors cursors;
  match_duplicate_parent_keys(l, r, m, cursors, 500000);
  ASSERT_TRUE(m.pair_for_left(1));
  EXPECT_EQ(m.pair_for_left(1)->right, 9u);
  EXPECT_EQ(m.pair_for_left(1)->kind, MatchKind::Similar);
  EXPECT_EQ(m.right_for_left(7), 1u);
  // The pairs propagate into the blocks and their unique keys.
  EXPECT_EQ(m.right_for_left(2), 10u);
  // Right node 3 is an x too, but it sits in the other b. Left x goes to 11 because its block went
  // to 10.
  EXPECT_EQ(m.right_for_left(3), 11u);
  EXPECT_TRUE(m.ambiguities.records.empty());

  // Two equal left children facing one right child: no pair, an ambiguity for each.
  const auto twins = lower("b = { x = 1 } b = { x = 1 }", policy);
  const auto single = lower("b = { x = 1 y = 2 }", policy);
  Matching tied = with_pairs({{0, 0}});
  ChangeCursors fresh;
  match_duplicate_parent_keys(twins, single, tied, fresh, 500000);
  // Only the root pair from the start remains.
  EXPECT_EQ(tied.size(), 1u);
  ASSERT_EQ(tied.ambiguities.records.size(), 2u);
  EXPECT_EQ(tied.ambiguities.records[0].left, 1u);
  EXPECT_EQ(tied.ambiguities.records[1].left, 5u);
  EXPECT_EQ(tied.ambiguities.records[0].candidates, (std::vector<NodeId>{1}));
  EXPECT_EQ(tied.ambiguities.records[1].candidates, (std::vector<NodeId>{1}));
  // The score is above the threshold, so the tie alone kept the children unpaired, not a lack of
  // similarity.
  EXPECT_GT(tied.ambiguities.records[0].score, 500000u);
}

// Each case looks at the first left child only. Position matters for plain leaves: different
// values still pair at one position with 500000, while leaves that moved stay open. Identical
// subtrees and equal unscoped keys pair across positions.
TEST(SimilarityTest, RecoveryScores) {
  // Only the left leaf of its case carries this key, which shows that a key on one side alone
  // doesn't prevent a pair.
  SemanticKey named = SemanticKey::unscoped("one", "a");
  const SemanticKey global = SemanticKey::unscoped("g", "k");
  const SemanticKey scoped = SemanticKey::scoped("p", "k");
  struct Case {
    std::string name;
    std::vector<NodeSpec> left, right;
    std::vector<std::pair<NodeId, NodeId>> matched;  // beside the roots
    // The kind in these pairs is a placeholder and isn't compared; the loop checks for Assumed
    // itself.
    std::optional<MatchPair> first;                  // the pair of the first left child, if any
  };
  const std::vector<Case> cases = {
      {"equal leaves at one position", {leaf("a", "1", named)}, {leaf("a", "1")}, {}, MatchPair{1, 1, 550000, {}}},
      {"different leaves at one position", {leaf("a", "1")}, {leaf("a", "2")}, {}, MatchPair{1, 1, 500000, {}}},
      {"leaves at different positions", {leaf("a", "1"), leaf("b", "1")}, {leaf("b", "2"), leaf("a", "2")}, {},
       std::nullopt},
      {"identical subtrees at any position", {node("k", {leaf("a", "1")}), leaf("b", "0")},
       {leaf("b", "9"), node("k", {leaf("a", "1")})}, {}, MatchPair{1, 2, 950000, {}}},
      {"containers of other signatures", {signed_node("k", "s1", {leaf("z", "1")})},
       {signed_node("k", "s2", {leaf("z", "2")})}, {}, MatchPair{1, 1, 575000, {}}},
      {"containers of one signature", {signed_node("k", "s", {leaf("z", "1")})},
       {signed_node("k", "s", {leaf("z", "2")})}, {}, std::nullopt},
      {"shared matched descendants", {node("k", {leaf("z", "1"), leaf("w", "2")})},
       {node("k", {leaf("z", "1"), leaf("w", "3")})}, {{2, 2}}, MatchPair{1, 1, 711111, {}}},
      {"equal global keys at any position", {leaf("a", "1", global)}, {leaf("b", "0"), leaf("a", "2", global)}, {},
       MatchPair{1, 2, kCertain, {}}},
      {"equal scoped keys repeated on one side", {leaf("a", "1", scoped)}, {leaf("a", "2", scoped), leaf("a", "3", scoped)},
       {}, std::nullopt},
      {"equal scoped keys", {leaf("a", "1", scoped)}, {leaf("a", "2", scoped)}, {}, MatchPair{1, 1, kCertain, {}}},
  };
  for (const Case& c : cases) {
    const auto l = root_of(c.left);
    const auto r = root_of(c.right);
    Matching m = with_pairs({{0, 0}});
    for (const auto& [x, y] : c.matched) m.add_pair({x, y, kCertain, MatchKind::Identical});
    ChangeCursors cursors;
    recover_children(l, r, m, cursors, 100);
    // Preorder ids put the first left child at 1 whatever its subtree holds.
    const MatchPair* p = m.pair_for_left(1);
    if (!c.first) {
      EXPECT_EQ(p, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(p->right, c.first->right) << c.name;
    EXPECT_EQ(p->score, c.first->score) << c.name;
    EXPECT_EQ(p->kind, MatchKind::Assumed) << c.name;
  }
}

}  // namespace
}  // namespace kelm::merge::kernel::matching
