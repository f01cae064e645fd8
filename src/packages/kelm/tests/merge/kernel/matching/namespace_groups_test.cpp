/*
 * Runs match_trees on small hand-built trees and checks which keyed leaves of one group pair up,
 * which stay open and which end as ambiguities. One test states the expected pairs and ambiguity
 * records case by case. The other lets two anchors cross and varies which of them is heavier. Both
 * go through the whole matcher rather than a single pass.
 */
#include "kelm/merge/kernel/matching/namespace_groups.h"

#include <gtest/gtest.h>

#include "kelm/merge/kernel/matching/match_trees.h"
#include "merge/kernel/matching/spec_trees.h"

namespace kelm::merge::kernel::matching {
namespace {

using testing::leaf;
using testing::node;
using testing::root_of;
using tree::NodeSpec;
using tree::SemanticKey;

// A member of the "ns" group: its key names only its kind.
NodeSpec member(std::string_view label, std::string value) {
  return leaf(label, value, SemanticKey::scoped_mode2("ns", value));
}
// Three nodes against the single node of light_anchor, so the chain through A outweighs the one
// through B.
NodeSpec heavy_anchor() {
  return node("A", {leaf("x", "1"), leaf("y", "2")}, SemanticKey::scoped("k", "A"));
}
NodeSpec light_anchor() { return leaf("B", "1", SemanticKey::scoped("k", "B")); }

// In the crossed case P finds its label only at right 2 and Q only at right 1. Taking both would
// break the order and neither is preferred, so both stay unpaired.
TEST(NamespaceGroupsTest, Alignment) {
  struct Case {
    std::string name;
    std::vector<NodeSpec> left, right;
    std::vector<MatchPair> pairs;  // the members' pairs
    // A record reads right candidates, left node, score: {{1, 2}, 1, 575000} says that left 1
    // could go to right 1 or right 2.
    std::vector<Ambiguity> ambiguities;
  };
  // Children of the roots are ids 1, 2, ... while they are leaves.
  const std::vector<Case> cases = {
      {"equal gaps of dissimilar members align in order",
       {member("P", "a"), member("P", "b"), member("P", "c")},
       {member("P", "d"), member("P", "e"), member("P", "f")},
       {{1, 1, 575000, MatchKind::Similar}, {2, 2, 575000, MatchKind::Similar}, {3, 3, 575000, MatchKind::Similar}},
       {}},
      {"an unequal gap without shared structure stays open", {member("P", "a"), leaf("z", "1")},
       {member("P", "d"), member("P", "e")}, {}, {}},
      {"a digest unique on both sides matches first", {member("P", "a"), leaf("z", "1")},
       {member("P", "a"), leaf("z", "2")}, {{1, 1, kCertain, MatchKind::Similar}}, {}},
      {"two largest alignments leave the member ambiguous",
       {member("P", "a"), member("Q", "b")}, {member("P", "d"), member("P", "e")}, {}, {{{1, 2}, 1, 575000}}},
      {"crossed alignments leave both members ambiguous",
       {member("P", "a"), member("Q", "b")}, {member("Q", "d"), member("P", "e")}, {},
       {{{2}, 1, 575000}, {{1}, 2, 575000}}},
  };
  for (const Case& c : cases) {
    const auto l = root_of(c.left);
    const auto r = root_of(c.right);
    const Matching m = match_trees(kDefaultMatchOptions, l, r);
    std::vector<MatchPair> members;
    // The root pair and the z fillers are dropped, because a case speaks only about the group
    // members.
    for (const MatchPair& p : m.pairs())
      if (p.left != 0 && l.label(p.left) != "z") members.push_back(p);
    EXPECT_EQ(members, c.pairs) << c.name;
    EXPECT_EQ(m.ambiguities.records, c.ambiguities) << c.name;
  }
}

TEST(NamespaceGroupsTest, CrossedAnchorsKeepTheHeavierChain) {
  // Left: A, member, B. Right: B, A, member. With A the heavier anchor, both members lie after it;
  // with B heavier, the left member lies before it and the right one after.
  struct Case {
    std::string name;
    bool a_heavier;
    bool aligned;
  };
  const Case cases[] = {{"heavier A", true, true}, {"heavier B", false, false}};
  for (const Case& c : cases) {
    auto a = [&] { return c.a_heavier ? heavy_anchor() : leaf("A", "1", SemanticKey::scoped("k", "A")); };
    auto b = [&] {
      return c.a_heavier ? light_anchor()
                         : node("B", {leaf("x", "1"), leaf("y", "2"), leaf("w", "3")}, SemanticKey::scoped("k", "B"));
    };
    const auto l = root_of({a(), member("P", "m"), b()});
    const auto r = root_of({b(), a(), member("P", "n")});
    const Matching m = match_trees(kDefaultMatchOptions, l, r);
    // Ids shift with the size of the anchors, so the members are found by position. The left
    // member is id 4 after the heavy A but id 2 after the leaf A.
    const NodeId left_member = l.children(0)[1];
    const NodeId right_member = r.children(0)[2];
    // An unmatched left member gives an empty optional, which compares unequal to any id and so
    // counts as not aligned.
    EXPECT_EQ(m.right_for_left(left_member) == right_member, c.aligned) << c.name;
  }
}

}  // namespace
}  // namespace kelm::merge::kernel::matching
