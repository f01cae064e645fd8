/*
 * Checks which children a merged block ends up with, in what order, and which conflicts and
 * evidence that leaves behind. Most tests run the whole resolve_nway on short scripts: a fixture
 * parses a base and its revisions and maps their nodes to classes, the resolution selects children
 * per class, and the class ids are turned back into keys for comparison. Ordered blocks,
 * commutative blocks and the single value slot of an assignment are covered in turn. The last test
 * calls pcs_triples directly, without a fixture.
 */
#include "kelm/merge/kernel/pcs/child_list.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kelm/merge/kernel/nway/resolve_nway.h"
#include "merge/kernel/nway_fixture.h"
#include "kelm/merge/kernel/pcs/pcs.h"
#include "merge/kernel/scripted_merge_policy.h"

namespace kelm::merge::kernel::pcs {
namespace {

using conflict::ConflictKind;
using testing::NWayFixture;

// Class ids are replaced by keys, so the expectations do not depend on how the classes are
// numbered.
struct Outcome {
  std::vector<std::string> children;  // keys of the merged children of p
  std::vector<std::pair<int, int>> evidence;  // of p's block
  std::vector<std::string> conflicts;
  std::set<std::string> covered;
};

// Reads a single member of the class. An assignment node's value is its key, so `a = 1` gives `a`;
// a node without a value, such as a block, gives `?`.
std::string key_of(const NWayFixture& f, ClassId c) {
  const auto& [r, n] = *f.mapping.class_at(c).members.begin();
  return std::string(f.tree(r).value(n).value_or("?"));
}

// The overrides come from a function of the fixture because they are keyed by class id, and the
// ids exist only once the fixture has built its mapping. A plain function pointer takes only
// lambdas without captures. In the lookups `p` is the assignment and `p.=` the block that is its
// value.
Outcome merge_children(std::string_view base, const std::vector<std::string_view>& revisions,
                       nway::ResolutionOverrides (*overrides)(const NWayFixture&) = nullptr) {
  const NWayFixture f(base, revisions);
  const nway::NWayResolution out = nway::resolve_nway(f.context(), f.base, f.list, testing::ScriptedMergePolicy{},
                                                      overrides ? overrides(f) : nway::ResolutionOverrides{});
  const ClassId p = f.cls("p.=");
  Outcome o;
  // Evidence is kept for p's block alone, but conflicts and covered classes come from the whole
  // tree, so an expected empty conflict list speaks for every class.
  for (const ClassId c : out.selections.at(p).children) o.children.push_back(key_of(f, c));
  for (const auto& e : out.evidence)
    if (e.class_id == p) o.evidence.emplace_back(e.kind, e.reason);
  for (const auto& c : out.conflicts) o.conflicts.push_back(c.message);
  for (const ClassId c : out.covered) o.covered.insert(key_of(f, c));
  return o;
}

using Keys = std::vector<std::string>;

TEST(ChildListTest, OrderedChildren) {
  struct Case {
    std::string_view name;
    std::string_view base;
    std::vector<std::string_view> revisions;
    Keys expected;
    std::vector<std::pair<int, int>> evidence;
  };
  // In these cases the evidence pair appears exactly when the merged list differs from the base's.
  // In the third case the only revision drops b and puts c before a, and the result is c, a. In
  // the last one just the value of b changes, the list stays a, b, and there is no evidence for
  // the block.
  const std::vector<Case> cases = {
      {"inserts on both sides", "p = { a = 1 b = 1 }", {"p = { a = 1 x = 1 b = 1 }", "p = { a = 1 b = 1 y = 1 }"},
       {"a", "x", "b", "y"}, {{5, 8}}},
      {"two inserts at one place: the first revision's first", "p = { a = 1 b = 1 }",
       {"p = { a = 1 x = 1 b = 1 }", "p = { a = 1 z = 1 b = 1 }"}, {"a", "x", "z", "b"}, {{5, 8}}},
      {"a single revision's order wins", "p = { a = 1 b = 1 c = 1 }", {"p = { c = 1 a = 1 }"}, {"c", "a"}, {{5, 8}}},
      {"unanimous revisions", "p = { a = 1 b = 1 c = 1 }", {"p = { c = 1 a = 1 b = 1 }", "p = { c = 1 a = 1 b = 1 }"},
       {"c", "a", "b"}, {{5, 8}}},
      {"nothing moved", "p = { a = 1 b = 1 }", {"p = { a = 1 b = 1 }", "p = { a = 1 b = 2 }"}, {"a", "b"}, {}},
  };
  for (const Case& c : cases) {
    const Outcome o = merge_children(c.base, c.revisions);
    EXPECT_EQ(o.children, c.expected) << c.name;
    EXPECT_EQ(o.evidence, c.evidence) << c.name;
    EXPECT_TRUE(o.conflicts.empty()) << c.name;
  }
}

// Revision 1 puts b before a and a before c, while revision 2 puts c before b, so no list can
// satisfy both. The result is a, b, c, the order of the base, together with one conflict.
TEST(ChildListTest, CycleFallsBackToTheInputOrder) {
  const Outcome o = merge_children("p = { a = 1 b = 1 c = 1 }", {"p = { b = 1 a = 1 c = 1 }", "p = { a = 1 c = 1 b = 1 }"});
  EXPECT_EQ(o.children, (Keys{"a", "b", "c"}));
  ASSERT_EQ(o.conflicts.size(), 1u);
  // The class id in the middle of the message depends on the mapping, so only the text around it
  // is compared.
  EXPECT_TRUE(o.conflicts[0].starts_with("ordering constraints under class ")) << o.conflicts[0];
  EXPECT_TRUE(o.conflicts[0].ends_with(" form a cycle across 4 nodes")) << o.conflicts[0];
  EXPECT_TRUE(o.evidence.empty());  // a conflict suppresses the reorder evidence
}

// Uses the same scripts as the first ordered case, where the undecided merge gives a, x, b, y.
// Deciding for one revision's order leaves out what only the other one inserted, and the dropped
// child is reported as covered.
TEST(ChildListTest, DecidedOrderCoversTheRest) {
  const Outcome o = merge_children("p = { a = 1 b = 1 }", {"p = { a = 1 x = 1 b = 1 }", "p = { a = 1 b = 1 y = 1 }"},
                                   [](const NWayFixture& f) {
                                     nway::ResolutionOverrides ov;
                                     // Ids start at 1, so 2 is the second script, `a b y`. The x
                                     // of revision 1 has no place in that order.
                                     ov.child_orders[f.cls("p.=")] = 2;
                                     return ov;
                                   });
  EXPECT_EQ(o.children, (Keys{"a", "b", "y"}));
  EXPECT_EQ(o.evidence, (std::vector<std::pair<int, int>>{{3, 5}, {5, 8}}));
  EXPECT_TRUE(o.covered.contains("x"));
  EXPECT_FALSE(o.covered.contains("y"));
}

TEST(ChildListTest, RequiredSlot) {
  // The value of v is a number in the base, a word in revision 1 and a block in revision 2:
  // three classes for one slot.
  const NWayFixture f("v = 1", {"v = yes", "v = { }"});
  const nway::NWayResolution out =
      nway::resolve_nway(f.context(), f.base, f.list, testing::ScriptedMergePolicy{}, {});
  const ClassId v = f.cls("v");
  // Revision id 2 is index 1 of `revisions`, and the first child of an assignment is its value,
  // here the empty block.
  const ClassId from_2 = f.mapping.class_of({2, f.revisions[1].children(*NWayFixture::find(f.revisions[1], "v"))[0]});
  EXPECT_EQ(out.selections.at(v).children, std::vector<ClassId>{from_2});
  ASSERT_EQ(out.conflicts.size(), 1u);
  EXPECT_EQ(out.conflicts[0].kind, ConflictKind::ValueSlot);
  // The message counts the two revisions' values and not the base's number, although all three are
  // separate classes. A child is still selected, so the slot is filled even while the conflict is
  // open.
  EXPECT_EQ(out.conflicts[0].message, fmt::format("required child slot under class {} contains 2 divergent values", v));
  EXPECT_EQ(out.conflicts[0].anchor, v);
  // Revision 0 is the base: the conflict is anchored at the assignment's class but located at the
  // base's value node.
  EXPECT_EQ(out.conflicts[0].location, (RevisionNode{0, f.base.children(*NWayFixture::find(f.base, "v"))[0]}));
  EXPECT_EQ(out.conflicts[0].path, std::vector<std::string>{"v"});
}

// The base has no OR block, so all its children come from revision 1. They are written c, b, a and
// come out as a, b, c, which shows that source order is not kept under a commutative parent.
TEST(ChildListTest, CommutativeChildrenSortByContent) {
  testing::TableTreePolicy policy = testing::keyed_policy();
  policy.signature_fields["c"] = "id";
  const NWayFixture f("x = 1", {"OR = { c = { id = 1 } b = 1 a = 1 }"}, policy);
  const nway::NWayResolution out =
      nway::resolve_nway(f.context(), f.base, f.list, testing::ScriptedMergePolicy{}, {});
  Keys keys;
  for (const ClassId c : out.selections.at(f.cls("OR.=")).children) keys.push_back(key_of(f, c));
  // Without a signature first, then by label; c carries a signature.
  EXPECT_EQ(keys, (Keys{"a", "b", "c"}));
}

// The first case separates the two sort criteria: by label alone `a` would precede `z`, but `a`
// has a signature and `z` has none. In the second, both blocks share the label and the signature
// 1, so v = 2 stays ahead of v = 1; sorting by v would turn them round.
TEST(ChildListTest, CommutativeOrderEdgeCases) {
  testing::TableTreePolicy policy = testing::keyed_policy();
  policy.signature_fields["a"] = "id";
  policy.signature_fields["c"] = "id";
  struct Case {
    std::string_view name;
    std::string_view revision;
    Keys expected;  // by the values of `v`, or the keys when there is none
  };
  const std::vector<Case> cases = {
      {"without a signature first, whatever the labels", "OR = { a = { id = 1 v = a } z = { v = z } }", {"z", "a"}},
      // The first child's class is made first, so its identifier is the smaller.
      {"equal but for the identifier: identifier order", "OR = { c = { id = 1 v = 2 } c = { id = 1 v = 1 } }",
       {"2", "1"}},
  };
  for (const Case& c : cases) {
    const NWayFixture f("x = 1", {c.revision}, policy);
    const nway::NWayResolution out =
        nway::resolve_nway(f.context(), f.base, f.list, testing::ScriptedMergePolicy{}, {});
    const std::vector<ClassId> children = out.selections.at(f.cls("OR.=")).children;
    Keys values;
    for (const ClassId id : children) {
      // The lookup below takes the last child of the block, so `v` has to be the last field in
      // each case: in `c = { id = 1 v = 2 }` it steps over `id` and reads 2.
      const auto& [r, n] = *f.mapping.class_at(id).members.begin();
      const tree::NormalizedTree& t = f.tree(r);
      // The value of the block's `v` assignment: assignment, block, v, its scalar.
      const tree::NodeId v = t.children(t.children(t.children(n)[0]).back())[0];
      values.push_back(std::string(t.value(v).value_or("?")));
    }
    EXPECT_EQ(values, c.expected) << c.name;
  }
}

// A list of n children gives n + 1 triples, each linking two neighbours under the parent, with
// start and end markers as the outer ones. An empty list still gives one, start to end. The ids 9
// and 2 show that the order of the list counts, not the size of the ids.
TEST(PcsTriplesTest, EmptyAndFramedLists) {
  const std::vector<ClassId> none;
  EXPECT_EQ(pcs_triples(4, none), (std::set<PcsTriple>{{4, PcsSlot::start(), PcsSlot::end()}}));
  const std::vector<ClassId> two{9, 2};
  EXPECT_EQ(pcs_triples(4, two), (std::set<PcsTriple>{{4, PcsSlot::start(), PcsSlot::node(9)},
                                                      {4, PcsSlot::node(9), PcsSlot::node(2)},
                                                      {4, PcsSlot::node(2), PcsSlot::end()}}));
}

}  // namespace
}  // namespace kelm::merge::kernel::pcs
