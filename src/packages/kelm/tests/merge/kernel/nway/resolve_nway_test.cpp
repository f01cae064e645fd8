/*
 * Resolves small scripted merges and checks which revision each named class takes its content
 * from, which evidence is recorded and which conflicts are reported. Most tests are tables of
 * rows: a row is built into a fixture, its answers and overrides are translated from key paths to
 * class ids, the resolver runs once, and the outcome is compared. The translation has to wait for
 * the fixture, because ids exist only after the trees are matched and grouped. Revision 0 is the
 * base and the scripts count from 1 in the order written. Where revisions disagree and nothing
 * decides, the rows expect a tentative selection together with a conflict.
 */
#include "kelm/merge/kernel/nway/resolve_nway.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "merge/kernel/nway_fixture.h"
#include "merge/kernel/scripted_merge_policy.h"

namespace kelm::merge::kernel::nway {
namespace {

using conflict::ConflictKind;
using nway_policy::DeleteUndecided;
using nway_policy::KeepChanges;
using nway_policy::KeepSelected;
using nway_policy::MergedValue;
using nway_policy::SelectRevision;
using testing::NWayFixture;
using testing::ScriptedAnswer;

// Revision 0 is the base and a valid source, so a class without a source needs a value below it.
constexpr int kNoSource = -1;

// What one class (named by its key path) ends with.
struct ClassExpect {
  std::string path;
  int source = kNoSource;  // the revision of the selected source
  // Compared as a whole, so an empty list demands that the class has no evidence at all.
  std::vector<std::pair<int, int>> evidence;  // (kind, reason) of the class's evidence, in order
  bool covered = false;
  // Left unset, it demands that the selection carries no override value.
  std::optional<std::string> merged_value;
  // Unlike the fields above, this one is checked only when set. The empty path is the file itself,
  // so "" expects a class at top level.
  std::optional<std::string> parent;  // the path of the merged parent class
};

// One merge and its expected outcome. The conflict list must match completely, while only the
// classes listed in the row are looked at; a row without classes tests its conflicts alone.
struct Row {
  std::string name;
  std::string base;
  // The script at index 0 is revision 1, so a source of 2 means the second script.
  std::vector<std::string_view> revisions;
  // Keyed by key path. A class with no entry has no scripted answer, and its value is a class of
  // its own: an answer for "b" does not answer for "b.=".
  std::map<std::string, ScriptedAnswer> answers;
  // A function of the fixture, because overrides name classes and nodes by ids that are known only
  // once the fixture is built. Empty means no overrides.
  std::function<ResolutionOverrides(const NWayFixture&)> overrides;
  std::vector<ClassExpect> classes;
  // Every conflict, in order; "<path>" in a message stands for that path's class id.
  std::vector<std::pair<ConflictKind, std::string>> conflicts;
  // Assignment keys that keep their identity anywhere in the file.
  std::vector<std::string> entities = {};
  // Decides how nodes are paired between trees, and so which nodes share a class and which changes
  // meet.
  testing::Matcher matcher = testing::Matcher::Trees;
};

// Turns the readable paths of an expected message into ids: if b.= has class 4, "class <b.=>"
// becomes "class 4". The replacement is digits only, so each pass removes one bracket pair and the
// loop ends. A path that no tree contains is reported as a test failure by the fixture.
std::string fill_classes(const NWayFixture& f, std::string text) {
  for (std::size_t open; (open = text.find('<')) != std::string::npos;) {
    const std::size_t close = text.find('>', open);
    text.replace(open, close - open + 1, std::to_string(f.cls(text.substr(open + 1, close - open - 1))));
  }
  return text;
}

// Builds the row's merge, resolves it and compares the result. It uses EXPECT checks throughout,
// so one run shows every mismatch of a row.
void check(const Row& row) {
  SCOPED_TRACE(row.name);
  const NWayFixture f(row.base, row.revisions, testing::keyed_policy(row.entities), row.matcher);
  testing::ScriptedMergePolicy policy;
  // An answer is stored under the class, so it applies to the node wherever a revision has moved
  // it.
  for (const auto& [path, answer] : row.answers) policy.answers[f.cls(path)] = answer;
  const ResolutionOverrides overrides = row.overrides ? row.overrides(f) : ResolutionOverrides{};
  const NWayResolution out = resolve_nway(f.context(), f.base, f.list, policy, overrides);

  std::vector<std::pair<ConflictKind, std::string>> conflicts;
  for (const conflict::Conflict& c : out.conflicts) conflicts.emplace_back(c.kind, c.message);
  std::vector<std::pair<ConflictKind, std::string>> expected;
  for (const auto& [kind, message] : row.conflicts) expected.emplace_back(kind, fill_classes(f, message));
  // Order counts here: conflicts are expected in the order in which the resolver lists them.
  EXPECT_EQ(conflicts, expected);

  for (const ClassExpect& e : row.classes) {
    SCOPED_TRACE(e.path);
    const ClassId c = f.cls(e.path);
    const nway_policy::ClassSelection& s = out.selections.at(c);
    EXPECT_EQ(s.source ? int{s.source->revision} : kNoSource, e.source);
    // A matching revision number alone would also accept a wrong node of that revision, so the
    // source must belong to this very class.
    if (s.source) EXPECT_EQ(f.mapping.class_of(*s.source), c);
    std::vector<std::pair<int, int>> evidence;
    // Evidence is one list for the whole merge; the filter keeps the order of the items that
    // belong to this class.
    for (const auto& item : out.evidence)
      if (item.class_id == c) evidence.emplace_back(item.kind, item.reason);
    EXPECT_EQ(evidence, e.evidence);
    EXPECT_EQ(out.covered.contains(c), e.covered);
    EXPECT_EQ(s.override_node ? std::optional(s.override_node->value) : std::nullopt, e.merged_value);
    if (e.parent) EXPECT_EQ(s.parent, f.cls(*e.parent));
  }
}

// Sets one kind of answer and leaves the others at their defaults, so a deletion answer says
// nothing about a divergence.
ScriptedAnswer on_delete(nway_policy::DeleteResolution r) { return {.on_delete = r}; }
ScriptedAnswer on_divergence(nway_policy::DivergenceResolution r) { return {.on_divergence = r}; }

// No row scripts an answer, so these are the outcomes that resolution reaches by itself. Equal
// edits agree without a conflict: "a = 2" twice takes revision 1. Different edits, 2 against 3,
// take the later revision and report a conflict. A deletion goes through when the others left the
// content alone, but against a change the changed content stays and the conflict names the
// deleting revisions, as in "revisions 1, 3".
TEST(ResolveNWayTest, Classification) {
  const std::vector<Row> rows = {
      {"one revision inserts", "a = 1", {"a = 1 b = 2", "a = 1"}, {}, {},
       {{"b", 1, {{1, 0}, {1, 8}}, false, {}, ""}},
       {}},
      {"two equal inserts", "a = 1", {"a = 1 b = 2", "a = 1 b = 2"}, {}, {}, {{"b", 1, {{2, 0}, {2, 8}}}}, {}},
      {"divergent inserts: the later revision stands in", "a = 1", {"a = 1 b = 2", "a = 1 b = 3"}, {}, {},
       {{"b", 1, {{2, 0}, {2, 8}}}, {"b.=", 2, {{2, 8}}}},
       {{ConflictKind::InsertInsert, "2 revisions inserted divergent content into class <b.=>"}}},
      {"deletion of untouched content", "a = 1 b = 2", {"a = 1", "a = 1 b = 2"}, {}, {},
       {{"b", kNoSource, {{1, 0}}}, {"b.=", kNoSource, {{1, 0}}}},
       {}},
      {"deletion against a change", "a = 1 b = 2", {"a = 1", "a = 1 b = 3"}, {}, {},
       {{"b", 2, {}}},
       {{ConflictKind::DeleteModify, "revisions 1 deleted class <b> while another revision changed it (modified)"},
        {ConflictKind::DeleteModify,
         "revisions 1 deleted class <b.=> while another revision changed it (modified)"}}},
      {"two deletions against a change", "a = 1 b = 2", {"a = 1", "a = 1 b = 3", "a = 1"}, {}, {}, {},
       {{ConflictKind::DeleteModify, "revisions 1, 3 deleted class <b> while another revision changed it (modified)"},
        {ConflictKind::DeleteModify,
         "revisions 1, 3 deleted class <b.=> while another revision changed it (modified)"}}},
      {"one change", "a = 1", {"a = 2", "a = 1"}, {}, {}, {{"a.=", 1, {{1, 0}}}}, {}},
      {"the same change twice", "a = 1", {"a = 2", "a = 2"}, {}, {}, {{"a.=", 1, {{2, 0}}}}, {}},
      {"two different changes", "a = 1", {"a = 2", "a = 3"}, {}, {}, {{"a.=", 2, {}}},
       {{ConflictKind::Policy, "2 revisions changed class <a.=> differently"}}},
  };
  for (const Row& row : rows) check(row);
}

// Scripted answers replace the tentative outcome, but only for the class they name: selecting
// deleting revision 1 for b settles b, while b.= still reports its own conflict. Selecting
// revision 0 brings the base content back. A declined answer ends as if none had been given. A
// merged value is used only when at least two revisions changed the value and they agree on its
// key path; with v under a in two revisions and under b in a third, the conflict stays.
TEST(ResolveNWayTest, PolicyAnswers) {
  const std::vector<Row> rows = {
      {"keep changes over a deletion", "a = 1 b = 2", {"a = 1", "a = 1 b = 3"},
       {{"b", on_delete(KeepChanges{})}, {"b.=", on_delete(KeepChanges{})}}, {},
       {{"b", 2, {{3, 2}}}, {"b.=", 2, {{3, 2}}}},
       {}},
      {"keep changes with nothing changed takes the last revision", "a = 1 b = 2",
       {"a = 1", "a = 1 b = 2", "a = 1 b = 2"}, {{"b", on_delete(KeepChanges{})}}, {},
       {{"b", 3, {{3, 1}}}, {"b.=", 3, {{5, 3}}}},
       {}},
      {"a deleting revision wins", "a = 1 b = 2", {"a = 1", "a = 1 b = 3"}, {{"b", on_delete(SelectRevision{1})}}, {},
       {{"b", kNoSource, {{3, 2}}}},
       {{ConflictKind::DeleteModify,
         "revisions 1 deleted class <b.=> while another revision changed it (modified)"}}},
      {"the base against a deletion", "a = 1 b = 2", {"a = 1", "a = 1 b = 3"}, {{"b", on_delete(SelectRevision{0})}},
       {}, {{"b", 0, {{3, 2}}}},
       {{ConflictKind::DeleteModify,
         "revisions 1 deleted class <b.=> while another revision changed it (modified)"}}},
      {"a declined deletion stays undecided", "a = 1 b = 2", {"a = 1", "a = 1 b = 2"},
       {{"b", on_delete(nway_policy::Declined{"no"})}}, {}, {{"b", kNoSource, {{1, 0}}}}, {}},
      {"keep the selected change", "a = 1", {"a = 2", "a = 3"}, {{"a.=", on_divergence(KeepSelected{})}}, {},
       {{"a.=", 2, {{3, 6}}}}, {}},
      {"a revision's change selected among others is recorded with them", "a = 1", {"a = 2", "a = 3"},
       {{"a.=", on_divergence(SelectRevision{1})}}, {}, {{"a.=", 1, {{3, 6}}, false, "2"}}, {}},
      {"a merged value", "a = 1", {"a = 2", "a = 3"}, {{"a.=", on_divergence(MergedValue{"5"})}}, {},
       {{"a.=", 2, {{3, 7}}, false, "5"}}, {}},
      {"a merged value needs two contributions", "a = 1", {"a = 2"}, {{"a.=", on_divergence(MergedValue{"5"})}}, {},
       {{"a.=", 1, {{1, 0}}}}, {}},
      {"a merged value needs one key path", "a = { v = 1 } b = { }",
       {"a = { v = 2 } b = { }", "a = { v = 3 } b = { }", "a = { } b = { v = 1 }"},
       {{"a.v.=", on_divergence(MergedValue{"5"})}}, {}, {{"a.v.=", 2, {}}},
       {{ConflictKind::Policy, "2 revisions changed class <a.v.=> differently"}}, {"v"}},
      {"keep changes takes the moving revision", "a = { x = 1 } b = { }",
       {"a = { } b = { x = 1 }", "a = { x = 1 } b = { }", "a = { } b = { }"}, {{"a.x", on_delete(KeepChanges{})}}, {},
       {{"a.x", 1, {{3, 2}, {1, 8}}, false, {}, "b.="}, {"a.x.=", 1, {{5, 3}}}},
       {}, {"x"}},
      {"a whole subtree", "a = { x = 1 }", {"a = { x = 2 }", "a = { x = 3 }"}, {{"a", {.subtree = 1}}}, {},
       {{"a", 1, {{3, 4}}}, {"a.=", 0, {}, true}, {"a.x.=", 2, {}, true}},
       {{ConflictKind::Policy, "2 revisions changed class <a.x.=> differently"}}},
      {"a deleted subtree still meets the value step", "a = 1", {"b = 1", "a = 2", "a = 3"},
       {{"a.=", {.deleted_subtree = 2}}}, {}, {{"a.=", 2, {{3, 4}}}},
       {{ConflictKind::DeleteModify, "revisions 1 deleted class <a> while another revision changed it (modified)"},
        {ConflictKind::Policy, "2 revisions changed class <a.=> differently"}}},
  };
  for (const Row& row : rows) check(row);
}

// Decisions made class by class can leave a kept child under a deleted parent, or a kept parent
// without its children. The rows pin down what is put back. With `immediate` deleted and its b
// kept from revision 2, `immediate` and its other child a return from revision 2 as well; with
// `foo` in the same position, foo stays deleted. In the last row p is kept from revision 1, so the
// unchanged p.c that went only with p returns too. The bare class numbers in the control-flow row
// depend on how classes are numbered, so a change in numbering breaks that row.
TEST(ResolveNWayTest, RepairPasses) {
  const std::vector<Row> rows = {
      {"an effect wrapper above a kept child is materialised", "immediate = { a = 1 b = 2 }",
       {"c = 1", "immediate = { a = 1 b = 3 }"},
       {{"immediate", on_delete(SelectRevision{1})}, {"immediate.b", on_delete(KeepChanges{})}}, {},
       {{"immediate", 2, {{5, 3}}}, {"immediate.b", 2, {{3, 2}}}, {"immediate.a", 2, {{5, 3}}}},
       {{ConflictKind::DeleteModify,
         "revisions 1 deleted class <immediate.=> while another revision changed it (modified)"},
        {ConflictKind::DeleteModify,
         "revisions 1 deleted class <immediate.b.=> while another revision changed it (modified)"}}},
      {"an ordinary assignment stops the walk", "foo = { a = 1 b = 2 }", {"c = 1", "foo = { a = 1 b = 3 }"},
       {{"foo", on_delete(SelectRevision{1})}, {"foo.b", on_delete(KeepChanges{})}}, {},
       {{"foo", kNoSource, {{3, 2}}}, {"foo.b", 2, {{3, 2}}}},
       {{ConflictKind::DeleteModify,
         "revisions 1 deleted class <foo.=> while another revision changed it (modified)"},
        {ConflictKind::DeleteModify,
         "revisions 1 deleted class <foo.b.=> while another revision changed it (modified)"}}},
      {"a block above a kept child is materialised", "foo = { a = 1 }", {"c = 1", "foo = { a = 2 }"},
       {{"foo.=", on_delete(SelectRevision{1})}, {"foo.a", on_delete(KeepChanges{})}}, {},
       {{"foo", 2, {}}, {"foo.=", 2, {{5, 3}, {5, 8}}}, {"foo.a", 2, {{3, 2}}}},
       {{ConflictKind::DeleteModify, "revisions 1 deleted class <foo> while another revision changed it (modified)"},
        {ConflictKind::DeleteModify,
         "revisions 1 deleted class <foo.a.=> while another revision changed it (modified)"}}},
      // The canonical chain (base node 1), its branch (2) and the branch's block (3) pair with
      // revision 1's by their keys; of the body only `d` (12, its value 13) changed. Nothing under
      // the chain is restored on its own: the chain's classes fall with it.
      {"no restoring under a control-flow chain", "if = { limit = { a = 1 } c = 1 d = 2 }",
       {"if = { limit = { a = 1 } c = 1 d = 5 }", "x = 1", "x = 1"}, {}, {}, {},
       {{ConflictKind::DeleteModify, "revisions 2, 3 deleted class 1 while another revision changed it (modified)"},
        {ConflictKind::DeleteModify, "revisions 2, 3 deleted class 2 while another revision changed it (modified)"},
        {ConflictKind::DeleteModify, "revisions 2, 3 deleted class 3 while another revision changed it (modified)"},
        {ConflictKind::DeleteModify, "revisions 2, 3 deleted class 12 while another revision changed it (modified)"},
        {ConflictKind::DeleteModify,
         "revisions 2, 3 deleted class 13 while another revision changed it (modified)"}}},
      {"children deleted only with their kept parent come back", "p = { c = 1 d = 2 }",
       {"p = { c = 1 d = 5 }", "x = 1", "x = 1"}, {}, {},
       {{"p", 1, {}}, {"p.c", 1, {{5, 3}}}, {"p.c.=", 1, {{5, 3}}}},
       {{ConflictKind::DeleteModify, "revisions 2, 3 deleted class <p> while another revision changed it (modified)"},
        {ConflictKind::DeleteModify,
         "revisions 2, 3 deleted class <p.=> while another revision changed it (modified)"},
        {ConflictKind::DeleteModify,
         "revisions 2, 3 deleted class <p.d> while another revision changed it (modified)"},
        {ConflictKind::DeleteModify,
         "revisions 2, 3 deleted class <p.d.=> while another revision changed it (modified)"}}},
  };
  for (const Row& row : rows) check(row);
}

// The moved key is listed as an entity so that it is recognised under another parent; keyed under
// its own parent, it would not follow the move. Content and parent are settled apart: when two
// revisions move an unchanged x under b, the source stays revision 0 and only the parent becomes
// "b.=". With two different targets the later revision's parent stands in and a MoveMove conflict
// is reported.
TEST(ResolveNWayTest, Moves) {
  const std::vector<Row> rows = {
      {"two revisions move to one parent", "a = { x = 1 } b = { } c = { }",
       {"a = { } b = { x = 1 } c = { }", "a = { } b = { x = 1 } c = { }"}, {}, {},
       {{"a.x", 0, {{2, 8}}, false, {}, "b.="}}, {}, {"x"}},
      {"two revisions move to two parents", "a = { x = 1 } b = { } c = { }",
       {"a = { } b = { x = 1 } c = { }", "a = { } b = { } c = { x = 1 }"}, {}, {},
       {{"a.x", 0, {}, false, {}, "c.="}},
       {{ConflictKind::MoveMove, "revisions moved class <a.x> to 2 different parents"}}, {"x"}},
      {"a deletion against a move", "a = { x = 1 } b = { }", {"a = { } b = { }", "a = { } b = { x = 1 }"}, {}, {},
       {{"a.x", 2, {{1, 8}}, false, {}, "b.="}},
       {{ConflictKind::DeleteModify, "revisions 1 deleted class <a.x> while another revision changed it (moved)"}},
       {"x"}},
      {"the ancestor walk stops at divergent parents", "immediate = { a = 1 b = 2 } z = { }",
       {"c = 1 z = { }", "immediate = { a = 1 b = 3 } z = { }", "immediate = { a = 1 } z = { b = 2 }"},
       {{"immediate", on_delete(SelectRevision{1})},
        {"immediate.=", on_delete(SelectRevision{1})},
        {"immediate.b", on_delete(SelectRevision{2})}},
       {},
       // Revision 3 moved b under z: the walk never looks at b's parent.
       {{"immediate", kNoSource, {{3, 2}}}, {"immediate.b", 2, {{3, 2}, {1, 8}}, false, {}, "z.="}},
       {{ConflictKind::DeleteModify,
         "revisions 1 deleted class <immediate.b.=> while another revision changed it (modified)"}},
       {"b"}},
  };
  for (const Row& row : rows) check(row);
}

// Follows one conflict in full detail: revision 2 both edits and moves x, while revisions 1 and 3
// delete it. The message must name both kinds of change, and the origins must keep the deleting
// revisions beside the surviving node.
TEST(ResolveNWayTest, DeletionsAgainstAChangeKeepTheirTombstones) {
  const NWayFixture f("a = { x = { v = 1 } } b = { }",
                      {"a = { } b = { }", "a = { } b = { x = { v = 2 } }", "a = { } b = { }"},
                      testing::keyed_policy({"x"}));
  const NWayResolution out = resolve_nway(f.context(), f.base, f.list, testing::ScriptedMergePolicy{}, {});
  const ClassId x = f.cls("a.x");
  // Found by its location in the base, since classes below x can report conflicts of their own and
  // the position in the list is not what is tested.
  const auto it = std::find_if(out.conflicts.begin(), out.conflicts.end(), [&](const conflict::Conflict& c) {
    return c.location == RevisionNode{0, *NWayFixture::find(f.base, "a.x")};
  });
  // Has to be an ASSERT: the lines below dereference the iterator.
  ASSERT_NE(it, out.conflicts.end());
  EXPECT_EQ(it->kind, ConflictKind::DeleteModify);
  EXPECT_EQ(it->message,
            fmt::format("revisions 1, 3 deleted class {} while another revision changed it (modified, moved)", x));
  const std::uint32_t base_x = *NWayFixture::find(f.base, "a.x");
  // Index 1 holds revision 2, and x is looked up under b because that is where this revision put
  // it.
  const std::uint32_t moved_x = *NWayFixture::find(f.revisions[1], "b.x");
  // The expected order is base, changed node, then tombstones by revision. A tombstone carries the
  // base node's id, since the deleting revision has no node for x to point to.
  EXPECT_EQ(it->origins, (std::vector<conflict::RevisionOrigin>{
                             conflict::RevisionOrigin::of_node({0, base_x}), conflict::RevisionOrigin::of_node({2, moved_x}),
                             conflict::RevisionOrigin::tombstone(1, base_x), conflict::RevisionOrigin::tombstone(3, base_x)}));
  EXPECT_EQ(it->path, std::vector<std::string>{});  // a.x and b.x share no prefix
  EXPECT_EQ(out.selections.at(x).source, (RevisionNode{2, moved_x}));
  EXPECT_TRUE(out.selections.at(x).subtree);
}

// Overrides settle a class before any answer is needed: no row here scripts one. The rows also
// show the limits of a decision. Taking out the value of `a` leaves the assignment with an empty
// required slot, so the base value returns with a ValueSlot conflict.
TEST(ResolveNWayTest, Decisions) {
  const auto target = [](std::string path, conflict::RevisionOrigin origin) {
    // Captures copies, because the returned function runs later in check, after the arguments of
    // this call are gone.
    return [path, origin](const NWayFixture& f) {
      ResolutionOverrides o;
      conflict::RevisionOrigin bound = origin;
      // The origin comes in with a placeholder node 0, and the real id is looked up here. A kept
      // node is found in its own revision, but a tombstone in the base, whose node ids it uses.
      // The path must exist in that tree, since the result is dereferenced unchecked.
      bound.node = *NWayFixture::find(f.tree(origin.kind == conflict::OriginKind::Node ? origin.revision : 0), path);
      o.targets[f.cls(path)] = ExactTarget{bound, {}};
      return o;
    };
  };
  const std::vector<Row> rows = {
      {"a kept node", "a = 1", {"a = 2", "a = 3"}, {}, target("a.=", conflict::RevisionOrigin::of_node({1, 0})),
       {{"a.=", 1, {{6, 9}}}}, {}},
      {"a tombstone", "a = 1", {"a = 2", "a = 3"}, {}, target("a.=", conflict::RevisionOrigin::tombstone(2, 0)),
       // The assignment's required slot revives the value that the decision took out.
       {{"a.=", 0, {{6, 9}}, true, {}, "a"}},
       {{ConflictKind::ValueSlot,
         "required child slot under class <a> lost every selected value; retained the selected source value "
         "tentatively"}}},
      {"deleted and kept", "a = 1", {"a = 2", "a = 3"}, {},
       [&](const NWayFixture& f) {
         ResolutionOverrides o = target("a.=", conflict::RevisionOrigin::of_node({2, 0}))(f);
         // a.= is both targeted and listed as deleted, to show that the exact target wins: it
         // keeps its source from revision 2, while `a` ends without one.
         o.deleted = {f.cls("a.="), f.cls("a")};
         return o;
       },
       {{"a.=", 2, {{6, 9}}}, {"a", kNoSource, {}, true}}, {}},
      {"a fixed parent settles divergent moves", "a = 1 b = { } c = { }", {"b = { a = 1 } c = { }", "b = { } c = { a = 1 }"},
       {},
       [](const NWayFixture& f) {
         ResolutionOverrides o;
         // The empty path is the file's own class, so `a` goes back to top level although the
         // revisions moved it under b and c. Fixing the parent leaves no MoveMove conflict.
         o.parents[f.cls("a")] = f.cls("");
         return o;
       },
       {{"a", 0, {}, false, {}, ""}}, {}, {"a"}},
  };
  for (const Row& row : rows) check(row);
}

// Tests what the policy is told when it is asked about a deletion, not what the merge selects. The
// class asked about is p.b in each case.
TEST(ResolveNWayTest, DeletionContextFlags) {
  struct Case {
    std::string_view name;
    std::string_view base;
    std::vector<std::string_view> revisions;
    // False as soon as one revision lacks p: in the last case revision 2 is just "q = 1".
    bool parent_everywhere;
    // True only when an entry with the same label stands where b stood: in "a, b, b, c" the new
    // entries sit between a and c as before, but in "b, b, a, c" they come ahead of a.
    bool replaced_in_place;
  };
  const std::vector<Case> cases = {
      {"another label takes the place", "p = { a = 1 b = 2 }", {"p = { a = 1 x = 3 }", "p = { a = 1 b = 2 }"}, true,
       false},
      {"the same label takes the place", "p = { a = 1 b = 2 c = 3 }",
       {"p = { a = 1 b = 4 b = 5 c = 3 }", "p = { a = 1 b = 2 c = 3 }"}, true, true},
      {"the same label elsewhere", "p = { a = 1 b = 2 c = 3 }",
       {"p = { b = 4 b = 5 a = 1 c = 3 }", "p = { a = 1 b = 2 c = 3 }"}, true, false},
      {"the parent is gone in a revision", "p = { a = 1 b = 2 } q = 1", {"p = { a = 1 }", "q = 1", "p = { a = 1 b = 2 }"},
       false, false},
  };
  for (const Case& c : cases) {
    const NWayFixture f(c.base, c.revisions);
    // A fresh policy for each case, since it records contexts by class id and ids mean something
    // only within one fixture.
    testing::ScriptedMergePolicy policy;
    // The result is dropped on purpose; the run is needed only for the contexts that the policy
    // records on the way.
    resolve_nway(f.context(), f.base, f.list, policy, {});
    // Needs a recorded entry, so the case also depends on p.b counting as deleted. That holds even
    // where two new b entries replace the old one.
    const nway_policy::NWayDeletionContext& b = policy.deletions.at(f.cls("p.b"));
    EXPECT_EQ(b.parent_everywhere, c.parent_everywhere) << c.name;
    EXPECT_EQ(b.replaced_in_place, c.replaced_in_place) << c.name;
  }
}

}  // namespace
}  // namespace kelm::merge::kernel::nway
