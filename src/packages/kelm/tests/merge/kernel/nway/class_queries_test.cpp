/*
 * Checks three queries over classes of corresponding nodes: the children a revision lists under a
 * parent class, the key path shared by a class's members, and the classes found inside a subtree.
 * NWayFixture supplies the base, the revisions and the class mapping, with revision 0 as the base
 * and the others counted from 1. Classes are named by key path, where "x.=" is the block that is
 * the value of x and "x" is the entry itself.
 */
#include "kelm/merge/kernel/nway/class_queries.h"

#include <gtest/gtest.h>

#include "merge/kernel/nway_fixture.h"

namespace kelm::merge::kernel::nway {
namespace {

using testing::NWayFixture;

// Every class selected from its first member, under its base (or first) parent class.
class_mapping::ClassTable<nway_policy::ClassSelection> select_all(const NWayFixture& f) {
  class_mapping::ClassTable<nway_policy::ClassSelection> out;
  for (const auto& slot : f.mapping.classes) {
    // Slots of the class table can be empty and get no selection.
    if (!slot) continue;
    const auto& [r, n] = *slot->members.begin();
    nway_policy::ClassSelection s;
    s.source = RevisionNode{r, n};
    // A root has no parent, so its selection keeps the parent unset.
    if (const auto p = f.tree(r).parent(n)) s.parent = f.mapping.class_of({r, *p});
    out.emplace(slot->id, s);
  }
  return out;
}

TEST(RevisionChildClassesTest, OrderAndFilters) {
  const NWayFixture f("x = { a = 1 b = 2 c = 3 }", {"x = { c = 3 a = 1 b = 2 }", "y = 1", "x = { c = 3 d = 4 }"});
  auto selections = select_all(f);
  const ClassId x = f.cls("x.=");
  // The selections are captured by reference, so the changes made further down take effect in
  // later calls.
  const auto children = [&](RevisionId r) {
    return revision_child_classes(f.tree(r), r, x, f.mapping, selections);
  };
  const ClassId a = f.cls("x.a"), b = f.cls("x.b"), c = f.cls("x.c"), d = f.cls("x.d");
  EXPECT_EQ(children(0), (std::vector<ClassId>{a, b, c}));
  EXPECT_EQ(children(1), (std::vector<ClassId>{c, a, b}));
  EXPECT_EQ(children(3), (std::vector<ClassId>{c, d}));
  // Revision 2 holds no node of the parent, whatever the others list.
  EXPECT_TRUE(children(2).empty());

  selections.at(b).source.reset();  // deleted from the merged result
  selections.at(c).parent = f.cls("");  // moved elsewhere
  // Class b is left out for having no source and c for having another parent, although revision 0
  // still lists both under x.
  EXPECT_EQ(children(0), (std::vector<ClassId>{a}));
  EXPECT_EQ(children(1), (std::vector<ClassId>{a}));
  EXPECT_EQ(children(3), (std::vector<ClassId>{d}));
}

// The result is the longest run of leading keys that all members share: a.b.n and a.q.n give just
// a. The swapped case shows that it doesn't depend on which revision comes first.
TEST(ClassKeyPathTest, CommonPrefixOfTheMembers) {
  struct Case {
    std::string_view name;
    std::string_view base;
    std::vector<std::string_view> revisions;
    std::vector<std::pair<RevisionId, std::string_view>> members;  // the class, by hand
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"same path everywhere", "a = { b = { c = 1 } }", {"a = { b = { c = 2 } }"}, {{0, "a.b.c"}, {1, "a.b.c"}},
       {"a", "b", "c"}},
      {"paths part below a.b", "a = { b = { c = 1 } }", {"a = { b = { d = 1 } }"}, {{0, "a.b.c"}, {1, "a.b.d"}},
       {"a", "b"}},
      {"a member at the top level", "a = { c = 1 }", {"c = 1"}, {{0, "a.c"}, {1, "c"}}, {}},
      {"no base member", "z = 1", {"a = { b = { n = 1 } }", "a = { q = { n = 1 } }"}, {{1, "a.b.n"}, {2, "a.q.n"}},
       {"a"}},
      {"no base member, revisions swapped", "z = 1", {"a = { q = { n = 1 } }", "a = { b = { n = 1 } }"},
       {{1, "a.q.n"}, {2, "a.b.n"}}, {"a"}},
      {"a revision outside the inputs is not read", "a = { c = 1 }", {"a = { c = 1 }"}, {{0, "a.c"}, {1, "a.c"}, {9, ""}},
       {"a", "c"}},
  };
  for (const Case& c : cases) {
    const NWayFixture f(c.base, c.revisions);
    class_mapping::RevisionClass cls;
    // Revision 9 is beyond the inputs and gets a made-up node id, which must not be looked up in
    // any tree.
    for (const auto& [r, path] : c.members)
      cls.members[r] = r <= c.revisions.size() ? *NWayFixture::find(f.tree(r), path) : 12345;
    EXPECT_EQ(class_key_path(RevisionTrees(f.base, f.list), cls), c.expected) << c.name;
  }
}

TEST(ClassKeyPathTest, NoMembersGiveAnEmptyPath) {
  const NWayFixture f("a = 1", {"a = 1"});
  EXPECT_TRUE(class_key_path(RevisionTrees(f.base, f.list), class_mapping::RevisionClass{}).empty());
}

// The query starts at the base node of x, yet b exists only in revision 1. Its class is found
// because the members of x in the other revisions are searched too.
TEST(SubtreeClassesTest, DescendantsOfEveryMember) {
  const NWayFixture f("x = { a = 1 }", {"x = { a = 1 b = 2 }"});
  const auto inside = subtree_classes(f.mapping, {0, *NWayFixture::find(f.base, "x")}, RevisionTrees(f.base, f.list));
  const auto& r1 = f.revisions[0];
  std::set<ClassId> expected{f.cls("x.="), f.cls("x.a"), f.cls("x.b")};
  // The values 1 and 2 are nodes with classes of their own, reached here as the first child of
  // each key. Revision 1 is used because it holds both a and b.
  for (const char* path : {"x.a", "x.b"})
    expected.insert(f.mapping.class_of({1, r1.children(*NWayFixture::find(r1, path))[0]}));
  EXPECT_EQ(inside, expected);
  // The class of the starting node itself isn't part of the result.
  EXPECT_FALSE(inside.contains(f.cls("x")));
}

}  // namespace
}  // namespace kelm::merge::kernel::nway
