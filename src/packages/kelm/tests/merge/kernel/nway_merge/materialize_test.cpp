/*
 * Checks how a tree is built from per-class selections, with the selections written by hand
 * instead of taken from a merge. Each table row starts from selections that mirror the base, bends
 * a few entries, materializes from the root class and compares the text, the conflicts in the
 * order they were raised and the classes that found no place. Two further tests drive the same
 * call for repeated signatures in a commutative block and for the per-node records kept beside the
 * merged tree. The last checks the walk up selected parents on a bare map.
 */
#include "kelm/merge/kernel/nway_merge/materialize.h"

#include <gtest/gtest.h>

#include <functional>

#include "merge/kernel/nway_fixture.h"
#include "merge/kernel/nway_merge/merged_text.h"

namespace kelm::merge::kernel::nway_merge {
namespace {

using conflict::ConflictKind;
using testing::NWayFixture;

// Every class as its node stands in the base, or else in the first revision: the selections of a
// merge that changed nothing, for a test to bend.
Selections plain_selections(const NWayFixture& f) {
  Selections out;
  // Revision 0 is the base and the others follow from 1, so the loop runs to `size()` inclusive.
  // Visiting the base first is what gives its nodes precedence.
  for (RevisionId r = 0; r <= f.revisions.size(); ++r) {
    const tree::NormalizedTree& t = f.tree(r);
    for (tree::NodeId n = 0; n < t.size(); ++n) {
      const ClassId c = f.mapping.class_of({r, n});
      // A class already seen keeps its first node. With base `a = 1` and revision `a = 1 y = 3`,
      // the second pass adds only `y` and its value, and the root's child list stays `a` alone.
      if (out.contains(c)) continue;
      ClassSelection& s = out[c];
      s.source = RevisionNode{r, n};
      s.candidates = {{r, n}};
      // The root has no parent, so its selection leaves `parent` unset.
      if (const auto p = t.parent(n)) s.parent = f.mapping.class_of({r, *p});
      // Children are named by class, in the order of the source tree.
      for (const tree::NodeId child : t.children(n)) s.children.push_back(f.mapping.class_of({r, child}));
    }
  }
  return out;
}

// A conflict that a row expects. Key paths stand in for class and node numbers, so a row can be
// written without knowing them; the empty path is the root.
struct MaterializeConflict {
  ConflictKind kind;
  std::string message;
  std::string cls;     // the key path of the class it is raised on
  std::string parent;  // the key path of its parent code's class
};

struct MaterializeRow {
  std::string name;
  std::string base;
  std::string revision;
  // Edits the plain selections in place before they are materialized; the fixture serves to turn
  // key paths into classes and nodes.
  std::function<void(const NWayFixture&, Selections&)> bend;
  std::string text;
  std::vector<MaterializeConflict> conflicts;
  std::vector<std::string> unplaced;  // classes left out of the merged tree
};

void check_materialized(const MaterializeRow& row) {
  SCOPED_TRACE(row.name);
  const NWayFixture f(row.base, {row.revision});
  Selections selections = plain_selections(f);
  row.bend(f, selections);

  std::vector<conflict::Conflict> conflicts;
  const nway::RevisionTrees trees(f.base, f.list);
  MaterializeState state(trees, f.mapping, selections, conflicts);
  // The build starts at the root class and descends, so a class is placed only if this walk
  // reaches it.
  const auto merged = tree::NormalizedTree::from_root(materialize_class(state, f.cls("")));
  ASSERT_TRUE(merged);
  EXPECT_EQ(testing::merged_text(*merged), row.text);
  // Both lists run parallel to the merged nodes and are indexed by node number, so a missing or
  // leftover entry shows as a size mismatch.
  EXPECT_EQ(state.provenance.size(), merged->size());
  EXPECT_EQ(state.merged_records.size(), merged->size());

  // Only these four fields are compared, and in order; path and members are checked in the test on
  // repeated signatures.
  std::vector<std::tuple<ConflictKind, std::string, std::optional<RevisionNode>, std::optional<ClassId>>> got, want;
  for (const conflict::Conflict& c : conflicts) got.emplace_back(c.kind, c.message, c.location, c.anchor);
  for (const MaterializeConflict& e : row.conflicts) {
    const ClassId c = f.cls(e.cls);
    // The conflict is expected at the class's base node, and without a location if the base has no
    // such class.
    const auto base = f.mapping.class_at(c).get(kBaseRevision);
    want.emplace_back(e.kind, e.message, base ? std::optional(RevisionNode{0, *base}) : std::nullopt, f.cls(e.parent));
  }
  EXPECT_EQ(got, want);
  for (const std::string& path : row.unplaced) EXPECT_FALSE(state.is_materialized(f.cls(path))) << path;
}

TEST(MaterializeTest, HandMadeSelections) {
  const std::vector<MaterializeRow> rows = {
      {"a whole subtree is copied without consulting its descendants", "a = 1 b = { c = 1 }",
       "a = 1 b = { c = 2 y = 3 }",
       [](const NWayFixture& f, Selections& s) {
         ClassSelection& b = s.at(f.cls("b"));
         // The selection of the block inside `b` still comes from the base and lists only `c`.
         // That `y = 3` appears all the same shows that the copy follows revision 1's tree.
         b.source = RevisionNode{1, *NWayFixture::find(f.revisions[0], "b")};
         b.subtree = true;
         s.at(f.cls("b.c.=")).source.reset();  // ignored under a copied subtree
       },
       "a = 1 b = { c = 2 y = 3 }", {}, {}},
      {"classes whose parents form a cycle are never reached", "a = 1 b = { } e = { }", "a = 1 b = { } e = { }",
       [](const NWayFixture& f, Selections& s) {
         // `b` goes into the block of `e` and `e` into the block of `b`. The root still lists both
         // as children, but their selected parent is no longer the root, so that listing alone
         // does not place them.
         s.at(f.cls("b")).parent = f.cls("e.=");
         s.at(f.cls("e")).parent = f.cls("b.=");
         s.at(f.cls("b.=")).children = {f.cls("e")};
         s.at(f.cls("e.=")).children = {f.cls("b")};
       },
       "a = 1", {}, {"b", "e", "b.=", "e.="}},
      {"a class listed twice is placed once, at its first place", "b = { c = 1 d = 2 }", "b = { c = 1 d = 2 }",
       [](const NWayFixture& f, Selections& s) { s.at(f.cls("b.=")).children.push_back(f.cls("b.c")); },
       "b = { c = 1 d = 2 }", {}, {}},
      {"a class copied with another's subtree is not placed again under its selected parent",
       "a = { c = 1 } b = { }", "a = { c = 1 } b = { }",
       [](const NWayFixture& f, Selections& s) {
         // `a` is taken whole, `c` with it, while `c`'s selection moves it under `b`.
         s.at(f.cls("a")).subtree = true;
         // `a` comes before `b` under the root, so the copy of `a` places `c` first and the block
         // of `b` then finds it taken.
         s.at(f.cls("b.=")).children = {f.cls("a.c")};
         s.at(f.cls("a.c")).parent = f.cls("b.=");
       },
       "a = { c = 1 } b = { }", {}, {}},
      {"a subtree copy leaves out a class already placed under its selected parent", "b = { } a = { c = 1 }",
       "b = { } a = { c = 1 }",
       [](const NWayFixture& f, Selections& s) {
         // The same selections as in the row above, but here `b` comes first: it places `c`, and
         // the later copy of `a` has to skip it.
         s.at(f.cls("b.=")).children = {f.cls("a.c")};
         s.at(f.cls("a.c")).parent = f.cls("b.=");
         s.at(f.cls("a")).subtree = true;
       },
       "b = { c = 1 } a = { }", {}, {}},
      {"a required slot left empty keeps the source", "a = 1 b = 2", "a = 1 b = 2",
       [](const NWayFixture& f, Selections& s) { s.at(f.cls("a")).children.clear(); }, "a = 1 b = 2",
       {{ConflictKind::ValueSlot,
         "required child slot materialized 0 children; selected source subtree retained tentatively", "a", ""}},
       {}},
      {"a required slot given two values keeps the source", "a = 1", "a = 1 y = 3",
       [](const NWayFixture& f, Selections& s) {
         // The root keeps `a` alone while the value of `y` moves under `a`, which then has two
         // values, 1 and 3, for a slot that takes one. The source's 1 stays and the moved value
         // ends up unplaced.
         s.at(f.cls("")).children = {f.cls("a")};
         s.at(f.cls("y.=")).parent = f.cls("a");
         s.at(f.cls("a")).children.push_back(f.cls("y.="));
       },
       "a = 1",
       {{ConflictKind::ValueSlot,
         "required child slot materialized 2 children; selected source subtree retained tentatively", "a", ""}},
       {"y.="}},
  };
  for (const MaterializeRow& row : rows) check_materialized(row);
}

// Both siblings stay; the later one is reported, under the commutative block.
TEST(MaterializeTest, RepeatedCommutativeSignatures) {
  testing::TableTreePolicy policy = testing::keyed_policy();
  // With `tooltip` as the signature of a `modifier`, the three siblings sign as `t`, `t` and `u`,
  // so there is one repeat to report.
  policy.signature_fields.emplace("modifier", "tooltip");
  const std::string_view text =
      "OR = { modifier = { tooltip = t f = 1 } modifier = { tooltip = t f = 2 } modifier = { tooltip = u } }";
  const NWayFixture f(text, {text}, policy);
  Selections selections = plain_selections(f);
  std::vector<conflict::Conflict> conflicts;
  const nway::RevisionTrees trees(f.base, f.list);
  MaterializeState state(trees, f.mapping, selections, conflicts);
  const auto merged = tree::NormalizedTree::from_root(materialize_class(state, f.cls("")));
  ASSERT_TRUE(merged);
  EXPECT_EQ(testing::merged_text(*merged), testing::squeeze(text));
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0].kind, ConflictKind::DuplicateSignature);
  EXPECT_EQ(conflicts[0].message, "duplicate commutative signature `t`");
  EXPECT_EQ(conflicts[0].anchor, f.cls("OR.="));
  // The first child of `OR` is its block, and the block's second child is the later `modifier`.
  const tree::NodeId second = f.base.children(f.base.children(*NWayFixture::find(f.base, "OR"))[0])[1];
  EXPECT_EQ(conflicts[0].location, (RevisionNode{0, second}));
  // Base and revision are the same text, so the repeated node has the same number in both trees.
  EXPECT_EQ(conflicts[0].members, (RevisionNodeSet{{0, second}, {1, second}}));
  EXPECT_EQ(conflicts[0].path, (std::vector<std::string>{"OR", "modifier"}));
}

TEST(MaterializeTest, ProvenanceAndMergedRecordsFollowPreOrder) {
  const NWayFixture f("a = 1 b = { c = 1 }", {"a = 1 b = { c = 1 }"});
  Selections selections = plain_selections(f);
  // The override sits on the class of the value, not on `a` itself: the text shows 5 where the
  // source says 1.
  selections.at(f.cls("a.=")).override_node = nway_policy::OverrideNode{{"a"}, {{1, "1"}}, "5"};
  selections.at(f.cls("b")).subtree = true;
  std::vector<conflict::Conflict> conflicts;
  const nway::RevisionTrees trees(f.base, f.list);
  MaterializeState state(trees, f.mapping, selections, conflicts);
  const auto merged = tree::NormalizedTree::from_root(materialize_class(state, f.cls("")));
  ASSERT_TRUE(merged);
  EXPECT_EQ(testing::merged_text(*merged), "a = 5 b = { c = 1 }");
  const tree::NodeId a_value = *NWayFixture::find(*merged, "a.=");
  // The other nodes, those of the copied subtree included, have empty entries, which keep the list
  // aligned with the node numbers.
  for (tree::NodeId n = 0; n < merged->size(); ++n) EXPECT_EQ(state.merged_records[n].has_value(), n == a_value) << n;
  // Inside the copied subtree every node stands for itself alone.
  const tree::NodeId c = *NWayFixture::find(*merged, "b.c");
  // Revision 1 has an equal `b.c`, yet only the base node that was copied is recorded.
  EXPECT_EQ(state.provenance[c], (RevisionNodeSet{{0, *NWayFixture::find(f.base, "b.c")}}));
  // Copying a subtree marks the classes inside it as placed too, so a later selection cannot place
  // them again.
  EXPECT_TRUE(state.is_materialized(f.cls("b.c.=")));
}

TEST(MaterializeTest, SelectedAncestors) {
  // The walk needs only `parent`, so the map is filled by hand: 1 leads to 2, 2 to 3 and 3 back to
  // 2, while 4 has an entry without a parent.
  Selections s;
  s[1].parent = 2;
  s[2].parent = 3;
  s[3].parent = 2;  // a cycle ends the walk
  s[4];
  EXPECT_TRUE(has_selected_ancestor_in(1, s, {3}));
  // The starting class itself counts.
  EXPECT_TRUE(has_selected_ancestor_in(1, s, {1}));
  // The walk goes 1, 2, 3 and would then return to 2; it has to notice that and give up.
  EXPECT_FALSE(has_selected_ancestor_in(1, s, {4}));
  EXPECT_FALSE(has_selected_ancestor_in(4, s, {1, 2, 3}));
  // Class 9 has no selection, so there is nothing to walk, and looking it up must not fail.
  EXPECT_FALSE(has_selected_ancestor_in(9, s, {1}));
}

}  // namespace
}  // namespace kelm::merge::kernel::nway_merge
