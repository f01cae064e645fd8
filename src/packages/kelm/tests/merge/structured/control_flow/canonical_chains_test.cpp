#include "kelm/merge/structured/control_flow/canonical_chains.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>

#include "kelm/game/eu4/script/emit/emit.h"
#include "merge/kernel/table_tree_policy.h"
#include "kelm/merge/kernel/tree/labels.h"
#include "kelm/merge/kernel/tree/rendering.h"
#include "kelm/merge/structured/control_flow/work_counters.h"

namespace kelm::merge::structured::control_flow {
namespace {

using kernel::testing::parse_script;
namespace labels = kernel::tree::labels;

// What a script's first chain lowered to. Group keys (body digests) read as "#n", n the position
// of the branch that carries the key among the chain's branches.
struct Lowered {
  std::string label;
  std::string key;
  std::string lineage;
  std::string branches;
  std::string rendered;
  std::string findings;
};

std::string emit(const std::vector<game::eu4::script::parser::AstStatement>& statements) {
  return game::eu4::script::emit::emit_statements(statements);
}

Lowered describe(const std::string& script) {
  kernel::testing::TableTreePolicy policy;
  auto lowered = kernel::tree::normalize_file(parse_script(script), policy);
  EXPECT_TRUE(lowered) << script;
  if (!lowered) return {};
  const NormalizedTree& t = lowered->tree;
  Lowered out;
  out.findings = fmt::format("{}", fmt::join(lowered->notes.findings, "; "));
  auto rendered = kernel::tree::render_file("x.txt", t);
  out.rendered = rendered ? emit(rendered->statements) : rendered.error().display();
  NodeId chain = 0;
  for (NodeId c : t.children(t.root()))
    if (labels::is_chain(t.label(c))) {
      chain = c;
      break;
    }
  if (chain == 0) return out;
  out.label = t.label(chain);
  if (out.label == kOpaqueChainLabel) return out;
  std::map<std::string, std::string, std::less<>> names;
  std::size_t position = 0;
  for (NodeId b : t.children(chain)) {
    if (t.label(b) == labels::kComment) continue;
    if (t.signature(b)) names.emplace(t.signature(b)->substr(7), fmt::format("#{}", position));
    if (!out.branches.empty()) out.branches += " ";
    std::string label(t.label(b));
    out.branches += label.starts_with(kGuardedBranchPrefix) ? "g:" + label.substr(kGuardedBranchPrefix.size()) : "else";
    ++position;
  }
  auto rename = [&](std::string text) {
    for (const auto& [key, name] : names)
      for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), name);
    return text;
  };
  if (const auto key = t.semantic_key(chain)) out.key = rename(fmt::format("{}={}", key->namespace_, key->value));
  if (const auto lineage = t.signature(chain)) out.lineage = rename(std::string(*lineage));
  return out;
}

TEST(CanonicalChainTest, LowersChains) {
  struct Case {
    const char* script;
    const char* label;
    const char* key;
    const char* lineage;
    const char* branches;
    const char* rendered;  // empty: the script itself
    const char* findings;
  };
  const char* opaque = "clausewitz.control_flow.chain:opaque";
  const Case cases[] = {
      // One effect twice folds into one branch whose guard is a | (b & !a).
      {"if = { limit = { a = yes } x = 1 } else_if = { limit = { b = yes } x = 1 }",
       "clausewitz.control_flow.chain:open", "clausewitz.control_flow.chain.sequence=open", "", "g:x",
       "if = { limit = { OR = { AND = { NOT = { a = yes } b = yes } a = yes } } x = 1 }", ""},
      {"if = { limit = { a = yes } x = 1 } else = { x = 2 }", "clausewitz.control_flow.chain:complete",
       "clausewitz.control_flow.chain.sequence=complete", "#1", "g:x else", "", ""},
      // `b` comes after the branch that tests `a`, so its limit drops `NOT = { a = yes }`.
      {"if = { limit = { a = yes } x = 1 } else_if = { limit = { b = yes } y = 1 }",
       "clausewitz.control_flow.chain:open", "clausewitz.control_flow.chain.sequence=open", "", "g:x g:y", "", ""},
      // No atom is denied in every case of the second guard: source order, own guard `c`.
      {"if = { limit = { a = yes b = yes } x = 1 } else_if = { limit = { c = yes } y = 1 }",
       "clausewitz.control_flow.chain:open", "clausewitz.control_flow.chain.sequence=open", "", "g:x g:y", "", ""},
      // The branch whose guard only denies is the default: the source's `else` becomes the `if`.
      {"if = { limit = { NOT = { a = yes } } x = 1 } else = { y = 1 }", "clausewitz.control_flow.chain:complete",
       "clausewitz.control_flow.chain.sequence=complete", "#1", "g:y else",
       "if = { limit = { a = yes } y = 1 } else = { x = 1 }", ""},
      {"if = { limit = { a = yes } define_heir = { dynasty = d } } else = { y = 1 }",
       "clausewitz.control_flow.chain:exclusive:complete", "clausewitz.control_flow.chain.effect=#1", "#1",
       "g:exclusive:define_heir else", "", ""},
      {"if = { limit = { a = yes } define_heir = { dynasty = d } }", "clausewitz.control_flow.chain:exclusive:open", "",
       "", "g:exclusive:define_heir", "", ""},
      {"if = { limit = { a = yes } } else = { x = 1 }", "clausewitz.control_flow.chain:complete",
       "clausewitz.control_flow.chain.sequence=complete", "#1", "g:empty else", "", ""},
      {"if = { limit = { a = yes } x = 1 z = 2 x = 3 } else = { define_ruler = { # later\n } }",
       "clausewitz.control_flow.chain:complete", "clausewitz.control_flow.chain.constructor_effects=effects:#0,#1",
       "effects:#0,#1", "g:x+z else", "", ""},
      {"if = { limit = { a = yes } x = 1 } # why\n else = { x = 2 }", "clausewitz.control_flow.chain:complete",
       "clausewitz.control_flow.chain.sequence=complete", "#1", "g:x else", "", ""},
      // A comment before the branch that renders first moves on to the second.
      {"if = { limit = { NOT = { a = yes } } x = 1 } # why\n else = { y = 1 }", "clausewitz.control_flow.chain:complete",
       "clausewitz.control_flow.chain.sequence=complete", "#1", "g:y else",
       "if = { limit = { a = yes } y = 1 } # why\n else = { x = 1 }", ""},
      {"if = { limit = { a = yes } x = 1 } # why\n else_if = { limit = { b = yes } y = 1 } # too\n else = { z = 1 }",
       "clausewitz.control_flow.chain:complete", "clausewitz.control_flow.chain.sequence=complete", "#2", "g:x g:y else",
       "", ""},
      // Opaque without a finding: unreachable branches, one effect, an `else` with a limit, an atom
      // owned twice, a comment inside a chain of one branch.
      {"if = { limit = { a = yes } x = 1 } # why\n else_if = { limit = { b = yes } x = 1 }", opaque, "", "", "", "",
       ""},
      {"if = { x = 1 } else = { x = 2 }", opaque, "", "", "", "", ""},
      {"if = { limit = { a = yes } x = 1 } else = { x = 1 }", opaque, "", "", "", "", ""},
      {"if = { limit = { a = yes } x = 1 } else_if = { limit = { NOT = { a = yes } } y = 1 } else = { z = 1 }", opaque,
       "", "", "", "", ""},
      {"if = { limit = { a = yes } x = 1 } else = { limit = { b = yes } x = 2 }", opaque, "", "", "", "", ""},
      {"if = { limit = { a = yes c = yes } x = 1 } else_if = { limit = { a = yes d = yes } y = 1 } "
       "else_if = { limit = { NOT = { a = yes } f = yes } w = 1 } else = { z = 1 }",
       opaque, "", "", "", "", ""},
      // Opaque for review.
      {"if = { limit = { a = yes } limit = { b = yes } x = 1 }", opaque, "", "", "", "",
       "unprovable Clausewitz control-flow structure: `if` branch has multiple or non-block `limit` assignments"},
      {"if = { limit = { a = yes } x = 1 } else_if = { limit = yes y = 1 }", opaque, "", "", "", "",
       "unprovable Clausewitz control-flow structure: `else_if` branch has multiple or non-block `limit` assignments"},
      {"if = { limit = { a = yes } x = 1 } else_if = { limit = { a = yes } y = 1 }", opaque, "", "", "", "",
       "duplicate Clausewitz control-flow guard: /a=scalar:yes"},
  };
  for (const auto& c : cases) {
    const Lowered got = describe(c.script);
    EXPECT_EQ(got.label, c.label) << c.script;
    EXPECT_EQ(got.key, c.key) << c.script;
    EXPECT_EQ(got.lineage, c.lineage) << c.script;
    EXPECT_EQ(got.branches, c.branches) << c.script;
    EXPECT_EQ(got.rendered, emit(parse_script(*c.rendered ? c.rendered : c.script).statements)) << c.script;
    EXPECT_EQ(got.findings, c.findings) << c.script;
  }
}

TEST(CanonicalChainTest, NestedFailuresKeepTheirFindingsOnce) {
  // The outer chain is one effect (opaque); the inner chain's finding is gathered once.
  const Lowered got = describe(
      "if = { limit = { a = yes } if = { limit = { b = yes } limit = { c = yes } } } else = { if = { limit = { b = yes } "
      "limit = { c = yes } } }");
  EXPECT_EQ(got.label, "clausewitz.control_flow.chain:opaque");
  EXPECT_EQ(got.findings,
            "unprovable Clausewitz control-flow structure: `if` branch has multiple or non-block `limit` assignments; "
            "unprovable Clausewitz control-flow structure: `if` branch has multiple or non-block `limit` assignments");
}

TEST(CanonicalChainTest, DeeplyNestedChainsSpendABoundedBudget) {
  // Every level fails after lowering its bodies (atom `a` has two precedence owners), so without
  // a budget the opaque fallback would lower the level below again, 2^40 times at the bottom.
  std::string script = "x = 1";
  for (int i = 0; i < 40; ++i)
    script = fmt::format(
        "if = {{ limit = {{ a = yes c = yes }} {} }} else_if = {{ limit = {{ a = yes d = yes }} y = 1 }} "
        "else_if = {{ limit = {{ NOT = {{ a = yes }} f = yes }} w = 1 }} else = {{ z = 1 }}",
        script);
  const Lowered got = describe(script);
  EXPECT_EQ(got.label, "clausewitz.control_flow.chain:opaque");
  EXPECT_EQ(got.findings, "control-flow lowering budget exhausted; chains kept as written");
  EXPECT_EQ(got.rendered, emit(parse_script(script).statements));
}

TEST(CanonicalChainTest, WideGuardsSimplifyWithinTheComparisonCap) {
  // The `else` runs under the negation of two 15-condition branches: a product of 225 pairs,
  // which folds in over 200 rewrites. Reading every pair again after each rewrite passed the cap.
  std::string first;
  std::string second;
  for (int i = 0; i < 15; ++i) {
    first += fmt::format("a{:02} = {{ x = 1 }} ", i);
    second += fmt::format("a{:02} = {{ y = 1 }} ", i);
  }
  const auto before = sample_control_flow_work();
  const Lowered got = describe(fmt::format(
      "if = {{ limit = {{ {} }} p = 1 }} else_if = {{ limit = {{ {} }} q = 1 }} else = {{ r = 1 }}", first, second));
  EXPECT_EQ(got.label, "clausewitz.control_flow.chain:complete");
  EXPECT_EQ(sample_control_flow_work(), before);
}

}  // namespace
}  // namespace kelm::merge::structured::control_flow
