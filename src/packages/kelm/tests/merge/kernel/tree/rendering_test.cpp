/*
 * Turns normalized trees back into script statements and checks both the good path and the
 * failures. A parsed script is lowered, rendered and lowered again, and must read the same and
 * give an equal tree. Hand-built trees with one fault each must be refused with an exact message.
 * Those trees are valid for NormalizedTree itself, so the renderer has to find the faults. Ids
 * outside the tree must come back as errors too.
 */
#include "kelm/merge/kernel/tree/rendering.h"

#include <gtest/gtest.h>

#include "kelm/game/eu4/script/emit/emit.h"
#include "merge/kernel/matching/spec_trees.h"
#include "merge/kernel/table_tree_policy.h"
#include "kelm/merge/kernel/tree/lowering.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"

namespace kelm::merge::kernel::tree {
namespace {

using testing::leaf;
using testing::lower;
using testing::parse_script;

// Cardinality is Any whatever the label says. With ExactlyOne, from_root would refuse a wrong
// child count itself and the renderer's own check would never run.
NodeSpec with(std::string label, std::optional<std::string> value, std::vector<NodeSpec> children) {
  return NodeSpec::make(label, std::move(value), std::nullopt, ChildOrder::Ordered, ChildCardinality::Any,
                        std::move(children));
}
// Puts the statements below a valid root, so that the root check passes and a single statement
// becomes node 1.
NodeSpec file(std::vector<NodeSpec> children) { return with("clausewitz.file", std::nullopt, std::move(children)); }

// The script mixes comments, list items, a quoted key-like item, a chain with a comment between
// its branches, and an `if` whose value is no block.
TEST(RenderingTest, RoundTripsStatements) {
  const char* script = R"(a = { b = 1 c = "q" d = yes e = no # note
  }
  l = { 3 x "s" { y = 2 } }
  OR = { z = 1 w = 2 }
  if = { limit = { t = yes } x = 1 } # between
  else_if = { x = 2 } else = { x = 3 }
  # after
  if = yes
)";
  const auto original = parse_script(script);
  const game::eu4::content::MergePolicies defaults;
  const structured::policy::ContentFamilyMergePolicy policy(defaults);
  const auto tree = normalize_file_tree(original, policy);
  ASSERT_TRUE(tree) << tree.error();
  const auto rendered = render_file("events/x.txt", *tree);
  ASSERT_TRUE(rendered) << rendered.error();
  EXPECT_EQ(rendered->path, "events/x.txt");
  // The comparison has to hold although the rendered statements carry zero spans; the emitted text
  // is printed on failure because it is easier to read than the statements.
  EXPECT_TRUE(game::eu4::script::parser::reads_the_same(rendered->statements, original.statements))
      << game::eu4::script::emit::emit_statements(rendered->statements);
  // Spans are zero throughout.
  const auto& first = rendered->statements.front();
  EXPECT_EQ(first.span().start.line, 0u);
  EXPECT_EQ(first.key_span().start.column, 0u);
  // Reading the same is not taken as proof of an equal tree, so the rendered file goes through the
  // lowering once more under the same policy.
  const auto again = normalize_file_tree(*rendered, policy);
  ASSERT_TRUE(again);
  EXPECT_TRUE(semantically_equivalent(*tree, 0, *again, 0));
  // Checked besides the equivalence because later steps may compare digests alone; neither check
  // stands in for the other.
  EXPECT_EQ(tree->digest(0), again->digest(0));
}

TEST(RenderingTest, MalformedTreesGiveTheirMessages) {
  // The faulty node gets id 1 and its first child id 2, which are the numbers quoted in the
  // messages below.
  auto one = [](std::string label, std::optional<std::string> value, std::vector<NodeSpec> children) {
    return file({with(std::move(label), std::move(value), std::move(children))});
  };
  auto assign = [&](std::string label, std::optional<std::string> value, std::vector<NodeSpec> children) {
    return one(std::move(label), std::move(value), std::move(children));
  };
  struct Case {
    const char* what;
    NodeSpec root;
    std::string message;
  };
  std::vector<Case> cases;
  // The one case that does not go through file(), since the root itself is wrong.
  cases.push_back({"root kind", with("clausewitz.block", std::nullopt, {}),
                   "invalid Clausewitz merge tree: root kind is `clausewitz.block`, expected `clausewitz.file`"});
  // The `a` in the label does not stand in for the key: the renderer wants it as the node's value.
  cases.push_back({"no key", assign("clausewitz.assignment:a", std::nullopt, {leaf("clausewitz.scalar.number", "1")}),
                   "invalid Clausewitz merge tree: `clausewitz.assignment:a` is missing assignment key"});
  // The value child is fine here, so the mismatch between label `a` and value `b` is the only
  // fault left to report.
  cases.push_back({"kind and key", assign("clausewitz.assignment:a", "b", {leaf("clausewitz.scalar.number", "1")}),
                   "invalid Clausewitz merge tree: node 1 assignment kind and key disagree"});
  cases.push_back({"assignment children", assign("clausewitz.assignment:a", "a", {}),
                   "invalid Clausewitz merge tree: `clausewitz.assignment:a` must contain exactly one value child"});
  cases.push_back({"entity children", assign("clausewitz.assignment.entity", "a", {}),
                   "invalid Clausewitz merge tree: `clausewitz.assignment.entity` must contain exactly one value child"});
  // Tests the upper side of "exactly one" with two children; the assignment cases above test the
  // lower side with none.
  cases.push_back({"item children",
                   assign("clausewitz.item", std::nullopt, {leaf("clausewitz.scalar.number", "1"), leaf("clausewitz.scalar.number", "2")}),
                   "invalid Clausewitz merge tree: `clausewitz.item` must contain exactly one value child"});
  cases.push_back({"comment children", assign("clausewitz.comment", "c", {leaf("clausewitz.comment", "d")}),
                   "invalid Clausewitz merge tree: `clausewitz.comment` must not contain children"});
  cases.push_back({"comment text", assign("clausewitz.comment", std::nullopt, {}),
                   "invalid Clausewitz merge tree: `clausewitz.comment` is missing comment text"});
  // A scalar is fine as a value but not directly below the file, where statements are expected.
  cases.push_back({"statement kind", assign("clausewitz.scalar.number", "1", {}),
                   "invalid Clausewitz merge tree: node 1 has non-statement kind `clausewitz.scalar.number`"});
  // The reverse of the case above: a comment may be a statement, but not the value of an item.
  cases.push_back({"value kind", assign("clausewitz.item", std::nullopt, {leaf("clausewitz.comment", "c")}),
                   "invalid Clausewitz merge tree: node 2 has non-value kind `clausewitz.comment`"});
  // The script spelling `yes` is not what a boolean node holds in the tree, so it is refused
  // although the round trip above accepts `d = yes` as script.
  cases.push_back({"boolean", assign("clausewitz.item", std::nullopt, {leaf("clausewitz.scalar.bool", "yes")}),
                   "invalid Clausewitz merge tree: node 2 has an invalid boolean value"});
  // Adds two cases per scalar kind, eight in all: one without a value and one with a child.
  for (const char* kind : {"identifier", "string", "number", "bool"}) {
    const std::string label = std::string("clausewitz.scalar.") + kind;
    // The label ends in `bool` but the message says `boolean`; the other kinds use one word for
    // both.
    const std::string what = std::string(kind) == "bool" ? "boolean" : kind;
    // Case::what keeps only the pointer, so it gets the literal `kind`, which outlives the loop,
    // and not the text of a local string.
    cases.push_back({kind, assign("clausewitz.item", std::nullopt, {leaf(label)}),
                     "invalid Clausewitz merge tree: `" + label + "` is missing " + what});
    cases.push_back({kind, assign("clausewitz.item", std::nullopt, {with(label, "1", {leaf(label, "2")})}),
                     "invalid Clausewitz merge tree: `" + label + "` must not contain children"});
  }
  // Taken by non-const reference because the root is moved out; each case can be used once.
  for (auto& c : cases) {
    const auto tree = NormalizedTree::from_root(std::move(c.root));
    // Building must succeed, otherwise the message would come from the tree and not from the
    // renderer.
    ASSERT_TRUE(tree) << c.what;
    const auto rendered = render_file("x.txt", *tree);
    ASSERT_FALSE(rendered) << c.what;
    EXPECT_EQ(rendered.error().display(), c.message) << c.what;
  }
}

TEST(RenderingTest, IdsOutsideTheTree) {
  const NormalizedTree t = lower("a = 1");
  // The tree has three nodes, file 0, assignment 1 and scalar 2, so both ids are outside. The
  // error must name 3, the first of them.
  const NodeId outside[] = {3, 5};
  const auto children = render_children(t, outside);
  ASSERT_FALSE(children);
  // The tree's own error is wrapped, not replaced, which gives the display text its prefix.
  EXPECT_EQ(children.error(), AstAdapterError::from_tree(TreeError::unknown_node(3)));
  EXPECT_EQ(children.error().display(), "normalized tree error: node NodeId(3) is outside the normalized tree");
  EXPECT_FALSE(render_assignment(t, 9));
  EXPECT_FALSE(render_node(t, 9));
}

}  // namespace
}  // namespace kelm::merge::kernel::tree
