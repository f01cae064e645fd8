/*
 * Checks how validate_contributor_delta derives the lineage of a revised tree from the parent
 * lineage, the base tree and the delta between the two trees. A lineage keeps two records for a
 * node: its contributors and the wider set of its origins. The table test chains steps, so each
 * result becomes the parent of the next one. The other tests alter or pick apart a delta to reach
 * single rules, and refusals are compared by their exact error text.
 */
#include "kelm/merge/structured/tree_kernel/contributor_delta.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lineage_fixture.h"

namespace kelm::merge::structured::tree_kernel {
namespace {

using kernel::RevisionNode;
using namespace testing;
namespace delta = kernel::delta;

// One mod's version of the file over the previous step's lineage.
struct Step {
  const char* text;
  const char* mod;
  // Printed after the at sign in the expectations: mod1 with precedence 10 reads mod1@10.
  std::uint64_t precedence;
  // When set, a non-empty base is accepted without a parent lineage; when not set, the same
  // situation is an error.
  bool replaces = false;
};

// What one node of the last step's tree must carry. `value`: the assignment's value node
// rather than the assignment.
struct NodeExpectation {
  // Keys from the root down, separated by slashes; the empty path is the root itself.
  const char* path;
  bool value;
  // Entries are joined by commas, as in mod1@10,mod2@20. An empty string means that no mod is
  // recorded for the node.
  const char* contributors;
  const char* origins;
};

struct LineageCase {
  const char* name;
  const char* base;
  std::vector<Step> steps;
  std::vector<NodeExpectation> nodes;
  bool base_lineage = true;  // false: the first step has no parent lineage
};

// Runs the steps one on the other, each matched and diffed against the previous tree.
std::expected<PartitionLineage, std::string> run_steps(const LineageCase& c) {
  SharedTree tree = file_tree(c.base);
  std::optional<PartitionLineage> lineage;
  // The root lineage credits no mod but still holds an origins entry for the base nodes. A missing
  // entry makes the next step fail, so an empty set and an absent one are not the same.
  if (c.base_lineage) lineage = root_lineage(tree);
  for (const Step& step : c.steps) {
    const SharedTree next = file_tree(step.text);
    // The lineage, the old tree and the delta must all speak of the same base, because a parent
    // lineage for another tree is refused.
    auto derived = validate_contributor_delta({step.mod, step.precedence}, lineage ? &*lineage : nullptr, tree, next,
                                              delta_of(tree, next), step.replaces);
    if (!derived) return derived;
    // The old lineage is read through a pointer during the call, so it is replaced only
    // afterwards. Lineage and tree then advance together; moving just one of them would make the
    // next step fail on a tree mismatch.
    lineage = std::move(*derived);
    tree = next;
  }
  // A case with base_lineage false needs at least one step, or the optional is still empty here.
  return *lineage;
}

TEST(ContributorDelta, LineageOfEachKindOfChange) {
  // In the second case b goes from 1 to 2 by mod1 and from 2 to 3 by mod2, so the value node lists
  // both. A deleted child has no node left in the new tree, so its deletion is recorded on the
  // block that held it: removing c marks the value of a. The root is exempt from this, as the case
  // that drops a whole definition shows.
  const std::vector<LineageCase> cases = {
      {"one scalar changed: only its node gains the contributor",
       "a = { b = 1 c = 2 }",
       {{"a = { b = 3 c = 2 }", "mod1", 10}},
       {{"a/b", true, "mod1@10", "mod1@10"},
        {"a/b", false, "", ""},
        {"a/c", true, "", ""},
        {"a", false, "", ""},
        {"", false, "", ""}}},
      {"a scalar over a node an earlier mod changed keeps both",
       "a = { b = 1 c = 2 }",
       {{"a = { b = 2 c = 2 }", "mod1", 10}, {"a = { b = 3 c = 2 }", "mod2", 20}},
       {{"a/b", true, "mod1@10,mod2@20", "mod1@10,mod2@20"}, {"a/c", true, "", ""}}},
      {"a new definition: origins the contributor, contributors only on leaves",
       "a = { b = 1 }",
       {{"a = { b = 1 }\nnew_thing = { x = 1 }", "mod1", 10}},
       {{"new_thing", false, "", "mod1@10"},
        {"new_thing/x", false, "", "mod1@10"},
        {"new_thing/x", true, "mod1@10", "mod1@10"},
        {"a/b", true, "", ""},
        {"", false, "", ""}}},
      {"a deleted child adds the contributor to the surviving parent's origins only",
       "a = { b = 1 c = 2 }\nd = 1",
       {{"a = { b = 1 }\nd = 1", "mod1", 10}},
       {{"a", true, "", "mod1@10"}, {"a", false, "", ""}, {"a/b", true, "", ""}, {"d", true, "", ""}}},
      {"a deleted top-level definition leaves the root alone",
       "a = { b = 1 }\nd = 1",
       {{"d = 1", "mod1", 10}},
       {{"", false, "", ""}, {"d", true, "", ""}}},
      {"replacing the path without parent lineage credits every node",
       "a = { b = 1 }",
       {{"a = { b = 1 }\nd = 2", "mod1", 10, true}},
       {{"", false, "", "mod1@10"},
        {"a", false, "", "mod1@10"},
        {"a/b", true, "mod1@10", "mod1@10"},
        {"d", true, "mod1@10", "mod1@10"}},
       false},
      {"an empty base needs no parent lineage",
       "",
       {{"a = 1", "mod1", 10}},
       {{"a", false, "", "mod1@10"}, {"a", true, "mod1@10", "mod1@10"}},
       false},
  };
  for (const LineageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lineage = run_steps(c);
    ASSERT_TRUE(lineage) << lineage.error();
    const auto& tree = *lineage->tree;
    // Origins have an entry for every node, including those with an empty set, which is why the
    // sizes must match.
    EXPECT_EQ(lineage->node_origins.size(), tree.size()) << "every node has origins";
    for (const NodeExpectation& e : c.nodes) {
      SCOPED_TRACE(e.path);
      const NodeId n = e.value ? value_at(tree, e.path) : node_at(tree, e.path);
      EXPECT_EQ(contributors_of(*lineage, n), e.contributors);
      EXPECT_EQ(origins_of(*lineage, n), e.origins);
    }
  }
}

TEST(ContributorDelta, ReorderTouchesTheParentAndBothNeighbours) {
  const SharedTree base = file_tree("a = { x = 1 y = 2 z = 3 }");
  const SharedTree revised = file_tree("a = { y = 2 x = 1 z = 3 }");
  const auto d = delta_of(base, revised);
  // Without this the loop over the constraints could run zero times and the test would pass having
  // checked nothing.
  ASSERT_FALSE(d.successors.empty());
  // The same delta also has to be valid for a mod that replaces the path and has no parent
  // lineage.
  const auto lineage = validate_contributor_delta({"mod1", 10}, nullptr, base, revised, d, true);
  ASSERT_TRUE(lineage);
  const auto parent_lineage = root_lineage(base);
  const auto ordered = validate_contributor_delta({"mod1", 10}, &parent_lineage, base, revised, d, false);
  ASSERT_TRUE(ordered) << ordered.error();
  const auto& t = *revised;
  for (const delta::SuccessorConstraint& s : d.successors) {
    // Only constraints whose parent and both neighbours have a counterpart in the base are held to
    // the rule below.
    if (!s.base_parent || !s.base_predecessor || !s.base_successor) continue;
    for (const RevisionNode& n : {s.parent, s.predecessor, s.successor}) {
      EXPECT_EQ(contributors_of(*ordered, n.node), "mod1@10") << t.label(n.node);
      EXPECT_EQ(origins_of(*ordered, n.node), "mod1@10") << t.label(n.node);
    }
  }
  // The block of a is the parent whose child order changed. The scalar under z kept its value, so
  // the swap of x and y gives it no contributor.
  EXPECT_EQ(contributors_of(*ordered, value_at(t, "a")), "mod1@10");
  EXPECT_EQ(contributors_of(*ordered, value_at(t, "a/z")), "");
}

TEST(ContributorDelta, ChangedLabelReplacesContributorsAndExtendsOrigins) {
  const SharedTree base = file_tree("a = { b = 1 }");
  const SharedTree earlier = file_tree("a = { b = 2 }");
  // Built as a replacement without a parent, which makes mod1 an origin of the nodes in this tree.
  // That is where the mod1@10 in the final origins comes from.
  const auto parent = validate_contributor_delta({"mod1", 10}, nullptr, base, earlier, delta_of(base, earlier), true);
  ASSERT_TRUE(parent);
  // A number that became a word: the leaf keeps its place but not its label.
  const SharedTree revised = file_tree("a = { b = yes }");
  delta::RevisionDelta d = delta_of(earlier, revised);
  const NodeId was = value_at(*earlier, "a/b");
  const NodeId now = value_at(*revised, "a/b");
  // Both ends are cleared first, because a node that appears in two matches is refused.
  std::erase_if(d.correspondence, [&](const auto& p) { return p.first.node == was || p.second.node == now; });
  d.correspondence.push_back({RevisionNode{0, was}, RevisionNode{1, now}});
  // The match keeps the leaf as one node across the two trees, and the update says that its label
  // differs.
  d.edits.push_back(delta::Update{RevisionNode{0, was}, RevisionNode{1, now}});
  const auto lineage = validate_contributor_delta({"mod2", 20}, &*parent, earlier, revised, d, false);
  ASSERT_TRUE(lineage) << lineage.error();
  // The word yes comes from mod2 alone, so mod1 is no longer a contributor, while the origins
  // still remember it.
  EXPECT_EQ(contributors_of(*lineage, now), "mod2@20");
  EXPECT_EQ(origins_of(*lineage, now), "mod1@10,mod2@20");
  EXPECT_EQ(contributors_of(*lineage, node_at(*revised, "a/b")), "") << "the assignment itself is unchanged";
}

TEST(ContributorDelta, RefusesDeltasThatDoNotFitTheBase) {
  const SharedTree base = file_tree("a = { b = 1 c = 2 }");
  const SharedTree revised = file_tree("a = { b = 1 }");
  // The valid delta that the helpers below copy and then spoil.
  const delta::RevisionDelta good = delta_of(base, revised);
  const PartitionLineage parent = root_lineage(base);
  PartitionLineage missing_origin = parent;
  missing_origin.node_origins.erase(2);
  // This lineage fits a tree with the text of the revised file, not of the base, so it cannot
  // serve as the parent.
  const PartitionLineage other_tree = root_lineage(file_tree("a = { b = 1 }"));
  // A default-built tree has no nodes, so not even node 0, the root, can be found.
  const auto empty_tree = std::make_shared<const kernel::tree::NormalizedTree>();

  // The first number is the revision, 0 for the base and 1 for the revised file; the second is the
  // node within that tree.
  const RevisionNode b0{0, 0}, b1{0, 1}, r1{1, 1}, r2{1, 2};
  // The pair is added after the valid ones, so a repeated node shows up as a second match. The
  // case for b0 uses node 40 as partner so that the repeat lies on the base side.
  const auto with_match = [&](std::pair<RevisionNode, RevisionNode> extra) {
    delta::RevisionDelta d = good;
    d.correspondence.push_back(extra);
    return d;
  };
  // The first member is the parent and the second the deleted node, so r1 in either position
  // breaks a different rule. Base node 99 has no match, which makes it a parent that did not
  // survive.
  const auto with_delete = [&](delta::Delete del) {
    delta::RevisionDelta d = good;
    d.edits.push_back(del);
    return d;
  };
  delta::RevisionDelta parent_gone = good;
  // Frees base node 1, so that it can be matched to node 77 further down without counting as a
  // repeated match.
  std::erase_if(parent_gone.correspondence, [](const auto& p) { return p.first.node == 1; });

  struct Case {
    const char* name;
    const PartitionLineage* parent;
    SharedTree revised;
    delta::RevisionDelta delta;
    bool replaces;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"parent tree differs", &other_tree, revised, good, false,
       "parent lineage tree does not match contributor delta base"},
      {"a base node without origins", &missing_origin, revised, good, false,
       "parent lineage is missing origins for base node 2"},
      {"no parent lineage over a non-empty base", nullptr, revised, good, false,
       "non-empty contributor delta base is missing parent lineage"},
      {"a match from the revision side", &parent, revised, with_match({r1, r2}), false,
       "contributor delta contains an invalid node match"},
      {"one revision node matched to two base nodes", &parent, revised, with_match({b1, r1}), false,
       "contributor delta repeats a revision node match"},
      {"one base node matched twice", &parent, revised, with_match({b0, RevisionNode{1, 40}}), false,
       "contributor delta repeats a base node match"},
      {"a deletion of a revision node", &parent, revised, with_delete({std::nullopt, r1, {}, 1}), false,
       "contributor delta deletion does not reference the base"},
      {"a deletion under a revision node", &parent, revised, with_delete({r1, b1, {}, 1}), false,
       "contributor delta deletion parent does not reference the base"},
      {"a deletion whose parent did not survive", &parent, revised, with_delete({RevisionNode{0, 99}, b1, {}, 1}),
       false, "contributor delta deletion parent has no surviving revision match"},
      {"a surviving parent outside the revision tree", &parent, revised,
       [&] {
         // Base node 1 does have a surviving match here, so the lookup of the deletion's parent
         // succeeds. The failure comes one step later, as node 77 does not exist in the revised
         // tree.
         delta::RevisionDelta d = parent_gone;
         d.correspondence.push_back({b1, RevisionNode{1, 77}});
         d.edits.push_back(delta::Delete{b1, RevisionNode{0, 2}, {}, 1});
         return d;
       }(),
       false, "invalid surviving deletion parent: node NodeId(77) is outside the normalized tree"},
      {"a revision tree without root", &parent, empty_tree, delta::RevisionDelta{}, false,
       "normalized tree has an invalid root: node NodeId(0) is outside the normalized tree"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = validate_contributor_delta({"mod1", 10}, c.parent, base, c.revised, c.delta, c.replaces);
    // Stops the test on an unexpected success, since reading error() from a result that holds a
    // value is undefined.
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), c.error);
  }
}

TEST(ContributorDelta, TrivialTrees) {
  // The tree of an empty file still has a root, and the answer for it is true; a single statement
  // turns it to false. A default-built tree has no root at all, so the check does not succeed.
  EXPECT_EQ(check_tree_root(*file_tree("")), true);
  EXPECT_EQ(check_tree_root(*file_tree("a = 1")), false);
  EXPECT_FALSE(check_tree_root(kernel::tree::NormalizedTree()));
}

}  // namespace
}  // namespace kelm::merge::structured::tree_kernel
