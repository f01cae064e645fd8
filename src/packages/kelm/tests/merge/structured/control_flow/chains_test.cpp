/*
 * Tests `if`/`else_if`/`else` chains in both directions: how sibling statements are grouped into
 * chain nodes, and how chain nodes are rendered back to script. The first two tests lower real
 * scripts and look at the tree, through `outline` or by counting labels. The last one skips
 * lowering: `branch` and `comment` build nodes by hand, `render` wraps them in a chain and a file,
 * and the result is either emitted text or an error message.
 */
#include "kelm/merge/structured/control_flow/chains.h"

#include <gtest/gtest.h>

#include "kelm/game/eu4/script/emit/emit.h"
#include "merge/kernel/table_tree_policy.h"
#include "kelm/merge/kernel/tree/labels.h"
#include "kelm/merge/kernel/tree/rendering.h"

namespace kelm::merge::structured::control_flow {
namespace {

using kernel::testing::lower;
using kernel::testing::parse_script;
using kernel::tree::ChildCardinality;
using kernel::tree::ChildOrder;

// The labels of the root's children, with a chain's children in brackets (its branches as the
// keys they render to).
std::string outline(const NormalizedTree& t) {
  std::string out;
  for (NodeId c : t.children(t.root())) {
    if (!out.empty()) out += " ";
    const std::string_view label = t.label(c);
    if (kernel::tree::labels::is_chain(label)) {
      out += "chain[";
      for (NodeId b : t.children(c)) {
        if (out.back() != '[') out += " ";
        // Branches kept as written carry their key as value, which is how `else_if` can appear in
        // an outline; comments show their text the same way. Branches without a value are told
        // apart by label, and there each guarded one reads `if`.
        if (t.value(b))
          out += *t.value(b);
        else
          out += t.label(b).starts_with(kGuardedBranchPrefix) ? "if" : "else";
      }
      out += "]";
    } else {
      out += t.value(c) ? std::string(*t.value(c)) : std::string(label);
    }
  }
  return out;
}

// A chain starts at an `if` with a block and ends after its first `else`, so a later `else_if` or
// second `else` stands outside. A comment belongs to the chain only if another branch follows it:
// `# c` is inside before `else` but outside before `y = 1`. `if = yes` starts no chain, which
// leaves the `else` after it on its own.
TEST(ControlFlowChainTest, ChainExtent) {
  struct Case {
    const char* script;
    const char* outline;
  };
  const Case cases[] = {
      {"if = { limit = { a = yes } x = 1 } # c\n else = { x = 2 }", "chain[if c else]"},
      {"if = { x = 1 } # c\n y = 1", "chain[if] c y"},
      {"if = { x = 1 } else = { x = 2 } else_if = { x = 3 }", "chain[if else] else_if"},
      {"if = yes else = { x = 1 }", "if else"},
      {"if = { } else_if = { } # c\n else_if = { } else = { } else = { }", "chain[if else_if c else_if else] else"},
      {"if = { } if = { }", "chain[if] chain[if]"},
  };
  for (const auto& c : cases) {
    const NormalizedTree t = lower(c.script);
    EXPECT_EQ(outline(t), c.outline) << c.script;
    const auto rendered = kernel::tree::render_file("x.txt", t);
    ASSERT_TRUE(rendered) << c.script;
    // Grouping must not change the script: rendered again, it has to read the same as the source,
    // including the statements left outside a chain.
    EXPECT_TRUE(game::eu4::script::parser::reads_the_same(rendered->statements, parse_script(c.script).statements))
        << c.script;
  }
}

TEST(ControlFlowChainTest, NestedChainsLowerThroughTheNormalizer) {
  const NormalizedTree t = lower("if = { if = { a = 1 } else = { b = 1 } }");
  std::size_t chains = 0;
  // Goes through all nodes by id, because the inner chain lies below a branch of the outer one and
  // `outline` shows only the root's children and their branches.
  for (NodeId id = 0; id < t.size(); ++id) chains += t.label(id) == kOpaqueChainLabel;
  EXPECT_EQ(chains, 2u);
}

// Canonical chain nodes built by hand, as a merge may leave them; compared as emitted text.
NodeSpec comment(std::string text) {
  return NodeSpec::make("clausewitz.comment", std::move(text), std::nullopt, ChildOrder::Ordered, ChildCardinality::Any,
                        {});
}

// `script` is a single value such as `{ x = 1 }` or `yes`. It is parsed as the right side of a
// dummy assignment, since the parser reads statements, and only that value is kept; the key the
// branch renders to comes from `label` and position.
NodeSpec branch(std::string_view label, std::string_view script) {
  const auto file = parse_script(std::string("b = ") + std::string(script));
  kernel::tree::ControlFlowNotes notes;
  auto value = kernel::tree::normalize_scalar(kernel::tree::ast::value(file.statements[0]), "if",
                                              kernel::testing::TableTreePolicy{}, notes);
  std::vector<NodeSpec> children;
  // Moved in one by one because a braced initializer list would copy the node.
  children.push_back(std::move(*value));
  return NodeSpec::make(label, std::nullopt, std::nullopt, ChildOrder::Ordered, ChildCardinality::Any,
                        std::move(children));
}

std::expected<std::string, std::string> render(std::vector<NodeSpec> chain_children) {
  // The label says `complete` whatever the children are, so a lone guarded branch is rendered
  // under it too. In the error messages this chain is number 1, and its children count from 0.
  auto chain = NodeSpec::make("clausewitz.control_flow.chain:complete", std::nullopt, std::nullopt, ChildOrder::Ordered,
                              ChildCardinality::Any, std::move(chain_children));
  std::vector<NodeSpec> top;
  top.push_back(std::move(chain));
  auto tree = NormalizedTree::from_root(NodeSpec::make("clausewitz.file", std::nullopt, std::nullopt,
                                                       ChildOrder::Ordered, ChildCardinality::Any, std::move(top)));
  auto file = kernel::tree::render_file("x.txt", *tree);
  if (!file) return std::unexpected(file.error().display());
  return game::eu4::script::emit::emit_statements(file->statements);
}

TEST(ControlFlowChainTest, RendersCanonicalChains) {
  // The part after the prefix is a free choice here: the same label serves blocks with and without
  // an `x` effect.
  const std::string guarded = std::string(kGuardedBranchPrefix) + "x";
  auto emit = [](const char* script) { return game::eu4::script::emit::emit_statements(parse_script(script).statements); };
  const std::string prefix = "invalid Clausewitz merge tree: ";
  auto run = [&](std::vector<NodeSpec> children) { return render(std::move(children)); };
  auto g = [&](const char* block) { return branch(guarded, block); };
  auto e = [&](const char* block) { return branch(kElseBranchLabel, block); };
  auto list = [](auto... specs) {
    std::vector<NodeSpec> v;
    (v.push_back(std::move(specs)), ...);
    return v;
  };

  // The first guarded branch becomes `if` and the next `else_if`. An `OR` with one alternative is
  // unwrapped: `OR = { AND = { a b } }` becomes `a b`, and `OR = { c }` becomes `c`.
  EXPECT_EQ(run(list(comment("c"), g("{ limit = { OR = { AND = { a = yes b = yes } } } x = 1 }"),
                     g("{ limit = { OR = { c = yes } } x = 2 }"), e("{ x = 3 }"))),
            emit("# c\n if = { limit = { a = yes b = yes } x = 1 } else_if = { limit = { c = yes } x = 2 } else = { x = 3 }"));
  // With two alternatives the `OR` has to stay, since a bare `limit` would require both
  // conditions.
  EXPECT_EQ(run(list(g("{ limit = { OR = { a = yes b = yes } } }"))),
            emit("if = { limit = { OR = { a = yes b = yes } } }"));
  // The brackets list the branches already placed: none here, and `if, else_if, else` when the
  // second `else` arrives as child 3 below.
  EXPECT_EQ(run(list(e("{ x = 1 }"), g("{ limit = { a = yes } }"))),
            std::unexpected(prefix + "invalid `else` placement at child 0 in control-flow chain 1 after []"));
  EXPECT_EQ(run(list(g("{ limit = { a = yes } }"), g("{ limit = { b = yes } }"), e("{ }"), e("{ }"))),
            std::unexpected(prefix + "invalid `else` placement at child 3 in control-flow chain 1 after [if, else_if, else]"));
  EXPECT_EQ(run(list(g("{ limit = { a = yes } }"), e("{ }"), g("{ limit = { b = yes } }"))),
            std::unexpected(prefix + "guarded branch at child 2 follows `else` in control-flow chain 1"));
  // A missing `limit` and one that is not a block give the same message; a branch whose value is
  // no block at all has its own.
  EXPECT_EQ(run(list(g("{ x = 1 }"))), std::unexpected(prefix + "guarded control-flow branch requires one block `limit`"));
  EXPECT_EQ(run(list(g("{ limit = yes }"))), std::unexpected(prefix + "guarded control-flow branch requires one block `limit`"));
  EXPECT_EQ(run(list(g("yes"))), std::unexpected(prefix + "guarded control-flow branch is not a block"));
  EXPECT_EQ(run(list(g("{ limit = { a = yes } }"), e("{ limit = { b = yes } }"))),
            std::unexpected(prefix + "control-flow `else` contains a synthetic guard"));
  // A comment does not count as a branch, so this chain is empty.
  EXPECT_EQ(run(list(comment("c"))), std::unexpected(prefix + "control-flow chain contains no guarded branches"));
  EXPECT_EQ(run(list(g("{ limit = { a = yes } }"), branch("clausewitz.item", "{ }"))),
            std::unexpected(prefix + "control-flow chain 1 contains non-branch child 1"));
  // Built directly because `branch` adds a value child every time, and this case needs a guarded
  // branch without one.
  std::vector<NodeSpec> empty_branch;
  empty_branch.push_back(NodeSpec::make(guarded, std::nullopt, std::nullopt, ChildOrder::Ordered,
                                        ChildCardinality::Any, {}));
  EXPECT_EQ(run(std::move(empty_branch)),
            std::unexpected(prefix + "`" + guarded + "` must contain exactly one value child"));
}

}  // namespace
}  // namespace kelm::merge::structured::control_flow
