/*
 * Tests the record of matched nodes and the predicates that decide whether two nodes may be
 * paired. A matching keeps its pairs one to one, logs the nodes it touches and stores ambiguities
 * without repeats. The predicates read it as context: a key scoped to its parent needs the parents
 * paired first, and a node below a boundary needs the boundaries paired. The last test joins two
 * matchings that share their left side into a seed between their right sides.
 */
#include "kelm/merge/kernel/matching/matching.h"

#include <gtest/gtest.h>

#include "kelm/merge/kernel/matching/node_tests.h"
#include "merge/kernel/table_tree_policy.h"

namespace kelm::merge::kernel::matching {
namespace {

using testing::lower;
using testing::TableTreePolicy;
using tree::NodeSpec;
using tree::SemanticKey;

TEST(MatchingTest, AddPairKeepsBothMapsOneToOne) {
  Matching m;
  EXPECT_TRUE(m.add_pair({1, 2, kCertain, MatchKind::Identical}));
  // One end already in use is enough for a refusal: left 1 is taken here and right 2 in the next
  // call. The earlier pair stays in place.
  EXPECT_FALSE(m.add_pair({1, 3, kCertain, MatchKind::Identical}));
  EXPECT_FALSE(m.add_pair({4, 2, kCertain, MatchKind::Identical}));
  EXPECT_TRUE(m.add_pair({0, 0, 500000, MatchKind::Assumed}));
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m.left_for_right(2), 1u);
  EXPECT_EQ(m.right_for_left(1), 2u);
  EXPECT_FALSE(m.left_for_right(3));
  EXPECT_FALSE(m.right_for_left(9));
  // Pairs come out by left id, not in order of insertion: {0, 0} was added last but is listed
  // first. The touched log below keeps the insertion order.
  EXPECT_EQ(m.pairs(), (std::vector<MatchPair>{{0, 0, 500000, MatchKind::Assumed}, {1, 2, kCertain, MatchKind::Identical}}));
  // Refused insertions leave the log as it was.
  EXPECT_EQ(m.touched, (std::vector<TouchedNode>{TouchedNode::left(1), TouchedNode::right(2), TouchedNode::left(0),
                                                 TouchedNode::right(0)}));
}

TEST(MatchingTest, AmbiguitiesAreRecordedOnce) {
  Matching m;
  m.record_ambiguity({{3, 1}, 2, 900000});
  m.record_ambiguity({{3, 1}, 2, 900000});
  m.record_ambiguity({{1, 3}, 2, 900000});  // another candidate order is another ambiguity
  EXPECT_EQ(m.ambiguities.records.size(), 2u);
  EXPECT_EQ(m.ambiguities.left_nodes, (std::set<NodeId>{2}));
  EXPECT_EQ(m.ambiguities.candidate_nodes, (std::set<NodeId>{1, 3}));
  // Two records with one left node and two candidates make 2 × 3 = 6 entries, so the repeated
  // record logged nothing.
  EXPECT_EQ(m.touched.size(), 6u);
  m.ambiguities.records.erase(m.ambiguities.records.begin());
  // Erasing from records directly leaves the index out of date, so it has to be rebuilt before it
  // is used again.
  m.ambiguities.rebuild_indexes();
  EXPECT_EQ(m.ambiguities.index.size(), 1u);
  m.remove_pairs_if([](const MatchPair&) { return true; });
}

TEST(MatchingTest, NodeTests) {
  TableTreePolicy policy;
  policy.anchors = {{"g", SemanticKey::unscoped("ns", "g")},
                    {"p", SemanticKey::scoped("ns", "p")},
                    {"n", SemanticKey::scoped_mode2("ns", "n")},
                    {"m", SemanticKey::scoped_mode2("ns", "m")},
                    {"o", SemanticKey::scoped("other", "o")}};
  // 0 file, 1 a, 2 block, 3 g, 4 g's value, 5 p, 6 1, 7 n, 8 1, 9 m, 10 1, 11 o, 12 1
  const auto l = lower("a = { g = 1 p = 1 n = 1 m = 1 o = 1 }", policy);
  const auto r = lower("a = { g = 1 p = 1 n = 1 m = 1 o = 1 }", policy);
  Matching none;
  Matching parents;
  // Node 2 is the block that holds the keyed entries, so this one pair supplies the matched parent
  // that nodes 5 and 7 need.
  parents.add_pair({2, 2, kCertain, MatchKind::Identical});
  struct Case {
    NodeId left, right;
    bool kinds, can_without, can_with, exact_with;
  };
  // The four flags are: compatible kinds, can_match without matched parents, can_match with them,
  // and nodes_compatible with them. The row for node 7 separates the last two, since can_match
  // accepts a namespace-mode key that nodes_compatible refuses.
  const Case cases[] = {
      {3, 3, true, true, true, true},      // unscoped keys need no parents
      {5, 5, true, false, true, true},     // scoped keys need matched parents
      {3, 5, false, false, false, false},  // labels differ
      {7, 7, true, false, true, false},    // namespace mode: never by exact phases
      {1, 1, true, true, true, true},
      {4, 6, true, true, true, true},      // values are not compared
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kinds_compatible(l, r, c.left, c.right), c.kinds) << c.left << "," << c.right;
    EXPECT_EQ(can_match(l, r, none, c.left, c.right), c.can_without) << c.left << "," << c.right;
    EXPECT_EQ(can_match(l, r, parents, c.left, c.right), c.can_with) << c.left << "," << c.right;
    EXPECT_EQ(nodes_compatible(l, r, parents, c.left, c.right), c.exact_with) << c.left << "," << c.right;
  }
}

TEST(MatchingTest, KeyCodesDecideCompatibility) {
  // Builds a tree of one node labelled x, so node 0 is the node to compare and the key alone
  // decides the result.
  auto one = [](SemanticKey key) {
    NodeSpec s = NodeSpec::make("x", std::nullopt, std::move(key), tree::ChildOrder::Ordered,
                                tree::ChildCardinality::Any, {});
    return *tree::NormalizedTree::from_root(std::move(s));
  };
  SemanticKey boundary = SemanticKey::unscoped("ns", "a");
  boundary.lineage = tree::SemanticKeyLineage::Boundary;
  struct Case {
    SemanticKey a, b;
    bool compatible;
  };
  // Two unscoped keys of one namespace must have the same name; in these cases a different
  // namespace or scope lifts that demand. Two namespace-mode keys may differ in name, but such a
  // key does not go with a scoped one, even under the same name. Lineage counts on its own: the
  // last two keys differ in nothing else.
  const Case cases[] = {
      {SemanticKey::unscoped("ns", "a"), SemanticKey::unscoped("ns", "b"), false},
      {SemanticKey::unscoped("ns", "a"), SemanticKey::unscoped("other", "b"), true},
      {SemanticKey::unscoped("ns", "a"), SemanticKey::scoped("ns", "b"), true},
      {SemanticKey::scoped_mode2("ns", "a"), SemanticKey::scoped_mode2("ns", "b"), true},
      {SemanticKey::scoped_mode2("ns", "a"), SemanticKey::scoped("ns", "a"), false},
      {SemanticKey::unscoped("ns", "a"), boundary, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kinds_compatible(one(c.a), one(c.b), 0, 0), c.compatible) << c.a << " / " << c.b;
}

TEST(MatchingTest, LineageFollowsBoundaryAncestors) {
  auto tree_with_boundary = [](bool boundary) {
    SemanticKey key = SemanticKey::unscoped("ns", "a");
    if (boundary) key.lineage = tree::SemanticKeyLineage::Boundary;
    std::vector<NodeSpec> children;
    // The leaf has no key of its own, so the answer for node 1 depends on the root above it.
    children.push_back(NodeSpec::make("leaf", std::string("v"), std::nullopt, tree::ChildOrder::Ordered,
                                      tree::ChildCardinality::Any, {}));
    return *tree::NormalizedTree::from_root(NodeSpec::make("x", std::nullopt, std::move(key), tree::ChildOrder::Ordered,
                                                           tree::ChildCardinality::Any, std::move(children)));
  };
  const auto b = tree_with_boundary(true);
  const auto plain = tree_with_boundary(false);
  Matching roots;
  roots.add_pair({0, 0, kCertain, MatchKind::Identical});
  EXPECT_TRUE(lineage_consistent(plain, plain, roots, 1, 1));
  // Pairing the roots does not help when one of them is a boundary and the other is not.
  EXPECT_FALSE(lineage_consistent(b, plain, roots, 1, 1));
  EXPECT_TRUE(lineage_consistent(b, b, roots, 1, 1));
  // The trees are identical, but the empty matching does not pair their boundary roots, so the
  // leaves count as lying under different boundaries.
  EXPECT_FALSE(lineage_consistent(b, b, Matching{}, 1, 1));
}

TEST(MatchingTest, SeedFromBaseMatchings) {
  Matching a;
  a.add_pair({0, 0, kCertain, MatchKind::Identical});
  a.add_pair({1, 5, 700000, MatchKind::Similar});
  a.add_pair({2, 6, kCertain, MatchKind::Identical});
  Matching b;
  b.add_pair({0, 0, kCertain, MatchKind::Identical});
  b.add_pair({1, 3, 800000, MatchKind::Assumed});
  b.add_pair({2, 4, kCertain, MatchKind::Identical});
  // Left ids found in both matchings link their right nodes. Node 1 leads to 5 in a and 3 in b,
  // giving {5, 3} with the lower score, min(700000, 800000) = 700000. That pair becomes Assumed,
  // while node 2, Identical on both sides, stays Identical.
  const Matching seed = seed_from_base_matchings(a, b);
  EXPECT_EQ(seed.pairs(), (std::vector<MatchPair>{{0, 0, kCertain, MatchKind::Identical},
                                                  {5, 3, 700000, MatchKind::Assumed},
                                                  {6, 4, kCertain, MatchKind::Identical}}));
  Matching disjoint;
  // Left node 7 does not occur in a, so the two matchings have no node in common to link through
  // and the seed is empty.
  disjoint.add_pair({7, 1, kCertain, MatchKind::Identical});
  EXPECT_EQ(seed_from_base_matchings(a, disjoint).size(), 0u);
}

}  // namespace
}  // namespace kelm::merge::kernel::matching
