/*
 * Pins down what a caller can rely on in a map from node ids to string sets when equal sets may
 * share storage. A change through one node or one copy must not show through another, an empty set
 * counts as an entry, and iteration runs in node order. The tests build small maps by hand, change
 * one of them, and read both sides back.
 */
#include "kelm/merge/structured/tree_kernel/node_sets.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelm::merge::structured::tree_kernel {
namespace {

using kernel::tree::NodeId;
using Sets = NodeSets<std::string>;

std::vector<std::pair<NodeId, std::set<std::string>>> entries(const Sets& sets) {
  std::vector<std::pair<NodeId, std::set<std::string>>> out;
  for (const auto& [node, set] : sets) out.emplace_back(node, set);
  return out;
}

TEST(NodeSets, EntriesKeepTheirOwnSetsWhileSharingStorage) {
  Sets sets;
  // Nodes are assigned out of order (4, 0, 2), so the ordered result expected below cannot come
  // from insertion order.
  sets.assign(4, {"base"});
  sets.assign(0, {"base"});
  sets.assign(2, {});
  sets.unite(4, {"mod"});
  EXPECT_EQ(sets.size(), 3u);
  EXPECT_EQ(*sets.find(0), std::set<std::string>{"base"}) << "uniting node 4 must not change node 0's shared set";
  EXPECT_EQ(*sets.find(4), (std::set<std::string>{"base", "mod"}));
  ASSERT_NE(sets.find(2), nullptr) << "an empty set is still an entry";
  EXPECT_TRUE(sets.find(2)->empty());
  EXPECT_EQ(sets.find(1), nullptr);
  EXPECT_EQ(sets.find(99), nullptr);
  const std::vector<std::pair<NodeId, std::set<std::string>>> expected{
      {0, {"base"}}, {2, {}}, {4, {"base", "mod"}}};
  EXPECT_EQ(entries(sets), expected) << "entries come in node order, absent nodes skipped";

  sets.erase(2);
  // Node 3 was never assigned, so erasing it must do nothing: the size falls from 3 to 2 through
  // node 2 alone.
  sets.erase(3);
  EXPECT_EQ(sets.size(), 2u);
  EXPECT_FALSE(sets.contains(2));
}

TEST(NodeSets, CopiesAndMovesReadTheSameSets) {
  Sets sets;
  // Six nodes share two distinct sets: 0, 2 and 4 hold "even", so a change made through one of
  // them could leak into the others or across a copy.
  for (NodeId n = 0; n < 6; ++n) sets.assign(n, {n % 2 == 0 ? "even" : "odd"});
  Sets copy = sets;
  copy.unite(0, {"more"});
  EXPECT_EQ(*sets.find(0), std::set<std::string>{"even"}) << "a copy's changes stay in the copy";
  EXPECT_EQ(*copy.find(2), std::set<std::string>{"even"});
  const Sets moved = std::move(copy);
  EXPECT_EQ(*moved.find(0), (std::set<std::string>{"even", "more"}));
  EXPECT_EQ(*moved.find(5), std::set<std::string>{"odd"});
  Sets assigned;
  assigned = moved;
  EXPECT_EQ(assigned, moved);

  Sets earlier = sets;
  sets.erase(1);
  sets.unite(3, {"more"});
  EXPECT_TRUE(earlier.contains(1)) << "the original's changes leave its earlier copies alone";
  EXPECT_EQ(*earlier.find(3), std::set<std::string>{"odd"});
  earlier.clear();
  EXPECT_EQ(*sets.find(3), (std::set<std::string>{"odd", "more"}));
  // Six entries less the erased node 1. Clearing the earlier copy must not take any from here.
  EXPECT_EQ(sets.size(), 5u);
}

TEST(NodeSets, EqualityComparesSetsNotTheirStorage) {
  Sets a;
  a.assign(0, {"x"});
  a.assign(1, {"y"});
  Sets b;  // the same sets, stored in the other order
  b.assign(1, {"y"});
  b.assign(0, {"x"});
  EXPECT_EQ(a, b);
  b.assign(2, {});
  EXPECT_NE(a, b) << "an extra empty entry differs";
  b.erase(2);
  b.assign(1, {"x"});
  // Both maps hold nodes 0 and 1 again, so the difference lies in node 1's set alone: y against x.
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace kelm::merge::structured::tree_kernel
