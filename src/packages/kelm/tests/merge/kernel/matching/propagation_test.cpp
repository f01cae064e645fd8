#include "kelm/merge/kernel/matching/propagation.h"

#include <gtest/gtest.h>

#include "kelm/merge/kernel/matching/identical_subtrees.h"
#include "merge/kernel/matching/spec_trees.h"
#include "merge/kernel/table_tree_policy.h"

namespace kelm::merge::kernel::matching {
namespace {

using testing::lower;
using testing::TableTreePolicy;
using tree::SemanticKey;

TEST(IdenticalSubtreesTest, PairingAndTopDownPass) {
  const auto a = lower("OR = { x = 1 y = 2 x = 1 }");
  const auto b = lower("OR = { y = 2 x = 1 x = 1 }");
  // 0 file, 1 OR, 2 block, 3 x, 4 1, 5 y, 6 2, 7 x, 8 1
  const auto pairs = subtree_pairing(a, b, 2, 2);
  ASSERT_TRUE(pairs);
  EXPECT_EQ(*pairs, (ChildPairs{{3, 5}, {5, 3}, {7, 7}}));
  EXPECT_FALSE(subtree_pairing(a, b, 3, 3));
  EXPECT_FALSE(subtree_pairing(a, b, 99, 0));

  Matching m;
  match_identical_subtree(a, b, m, 0, 0);
  EXPECT_EQ(m.size(), a.size());
  for (const MatchPair& p : m.pairs()) EXPECT_EQ(p.kind, MatchKind::Identical);

  // Among equal right subtrees the one at the same position under the matched parent wins over
  // a smaller id. Left: 0 file, 1 k, 2 block, 3 x, 4 1, 5 item, 6 block, 7 v, 8 1.
  // Right: 0 file, 1 k, 2 block, 3 item, 4 block, 5 v, 6 1, 7 item, 8 block, 9 v, 10 1.
  const auto l = lower("k = { x = 1 { v = 1 } }");
  const auto r = lower("k = { { v = 1 } { v = 1 } }");
  Matching top;
  for (NodeId n : {0u, 1u, 2u}) top.add_pair({n, n, 500000, MatchKind::Assumed});
  EXPECT_EQ(parent_position_bonus(l, r, top, 5, 7), 120u);
  EXPECT_EQ(parent_position_bonus(l, r, top, 5, 3), 100u);
  EXPECT_EQ(parent_position_bonus(l, r, Matching{}, 5, 7), 0u);
  match_identical_top_down(l, r, top, 1);
  EXPECT_EQ(top.right_for_left(5), 7u);
  EXPECT_EQ(top.right_for_left(8), 10u);
  EXPECT_FALSE(top.left_matched(3));
}

TEST(IdenticalSubtreesTest, TopDownPrefersThePartnerOfTheParent) {
  // Left: 0 root, 1 P, 2 A, 3 v. Right: 0 root, 1 Q, 2 A, 3 v, 4 P, 5 w, 6 A, 7 v.
  auto trees = [](std::optional<SemanticKey> key) {
    return std::pair{testing::root_of({testing::node("P", {testing::node("A", {testing::leaf("v", "1")}, key)})}),
                     testing::root_of({testing::node("Q", {testing::node("A", {testing::leaf("v", "1")}, key)}),
                                       testing::node("P", {testing::leaf("w", "1"),
                                                           testing::node("A", {testing::leaf("v", "1")}, key)})})};
  };
  struct Case {
    std::string name;
    std::optional<SemanticKey> key;
    bool parents_matched;
    std::optional<NodeId> partner;
  };
  const Case cases[] = {
      {"under the parent's partner at another position", std::nullopt, true, 6},
      {"the smallest id without matched parents", std::nullopt, false, 2},
      {"a scoped key only under the parent's partner", SemanticKey::scoped("ns", "A"), true, 6},
      {"a scoped key without matched parents", SemanticKey::scoped("ns", "A"), false, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto [l, r] = trees(c.key);
    Matching m;
    m.add_pair({0, 0, 500000, MatchKind::Assumed});
    if (c.parents_matched) m.add_pair({1, 4, 500000, MatchKind::Assumed});
    match_identical_top_down(l, r, m, 1);
    EXPECT_EQ(m.right_for_left(2), c.partner) << c.name;
  }
}

TEST(PropagationTest, SingleChildrenAndUniqueKeys) {
  TableTreePolicy policy;
  policy.default_namespace = "clausewitz.assignment.key";
  // 0 file, 1 a, 2 1, 3 b, 4 2, 5 b, 6 3
  const auto l = lower("a = 1 b = 2 b = 3", policy);
  const auto r = lower("a = 5 b = 2 b = 3", policy);
  Matching m;
  m.add_pair({0, 0, 500000, MatchKind::Assumed});
  ChangeCursors cursors;
  match_unique_parent_keys(l, r, m, cursors);
  EXPECT_EQ(m.right_for_left(1), 1u);
  EXPECT_EQ(m.pair_for_left(1)->kind, MatchKind::UniqueKey);
  EXPECT_EQ(m.pair_for_left(2)->kind, MatchKind::SingleChild);
  // b is repeated on both sides: not paired by key.
  EXPECT_FALSE(m.left_matched(3));
  EXPECT_FALSE(m.left_matched(5));

  // A single child whose counterpart is taken becomes an ambiguity.
  Matching taken;
  taken.add_pair({1, 1, kCertain, MatchKind::Assumed});
  taken.add_pair({4, 2, kCertain, MatchKind::Assumed});
  ChangeCursors fresh;
  propagate_single_children(l, r, taken, fresh);
  EXPECT_FALSE(taken.left_matched(2));
  ASSERT_EQ(taken.ambiguities.records.size(), 1u);
  EXPECT_EQ(taken.ambiguities.records[0], (Ambiguity{{2}, 2, kCertain}));
}

TEST(PropagationTest, SignaturesPairAndRecordAmbiguities) {
  TableTreePolicy policy;
  policy.signature_fields = {{"option", "name"}};
  // 0 file, 1 option, 2 block, 3 name, 4 a, 5 option, 6 block, 7 name, 8 b, 9 option, 10 block, 11 name, 12 b
  const auto l = lower("option = { name = a } option = { name = b } option = { name = b }", policy);
  const auto r = lower("option = { name = b } option = { name = a }", policy);
  Matching m;
  m.add_pair({0, 0, 500000, MatchKind::Assumed});
  ChangeCursors cursors;
  match_unique_signatures(l, r, m, cursors);
  EXPECT_EQ(m.right_for_left(1), 5u);
  EXPECT_EQ(m.pair_for_left(1)->kind, MatchKind::UniqueSignature);
  EXPECT_EQ(m.pair_for_left(1)->score, 900000u);
  EXPECT_FALSE(m.left_matched(5));
  record_signature_ambiguities(l, r, m);
  ASSERT_EQ(m.ambiguities.records.size(), 2u);
  EXPECT_EQ(m.ambiguities.records[0], (Ambiguity{{1}, 5, 900000}));
  EXPECT_EQ(m.ambiguities.records[1], (Ambiguity{{1}, 9, 900000}));
}

}  // namespace
}  // namespace kelm::merge::kernel::matching
