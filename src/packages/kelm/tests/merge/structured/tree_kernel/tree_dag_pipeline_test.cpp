// Whole pipelines of one file through the tree protocol: independent mods joined at the end, a
// diamond and a criss-cross of dependencies, and a clash settled by the conflict handler.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../../planning/dag_fixture.h"
#include "lineage_fixture.h"
#include "kelm/merge/planning/dag_pipeline/dag_pipeline.h"
#include "kelm/merge/structured/tree_kernel/root_lineage.h"
#include "kelm/merge/structured/tree_kernel/tree_dag_protocol.h"
#include "scripted_handler.h"

namespace kelm::merge::structured::tree_kernel {
namespace {

using namespace testing;
namespace view = resolution::conflict_view;

// The protocol is handed the addresses of these two objects. At namespace scope they outlive each
// run_pipeline call, so the pointers stay valid while the pipeline runs.
const WholeFileAdapter kPipelineWholeFile;
const ClausewitzFileJoin kPipelineClausewitz;

// One mod in the graph: its place there (id, precedence, dependencies) and the full text of the
// file it supplies, not a patch against the base.
struct Node {
  planning::testing::NodeSpec spec;
  std::string text;
};

// Builds both views the pipeline needs of the same nodes: the graph from their specs and the
// parsed files keyed by mod id. It then runs the protocol from a root state made of base_text and
// gives back the final state, or the pipeline's own error unchanged.
std::expected<SemanticMergeComputation, std::string> run_pipeline(std::string_view base_text,
                                                                  const std::vector<Node>& nodes,
                                                                  resolution::conflict_handler::ConflictHandler* handler) {
  std::vector<planning::testing::NodeSpec> specs;
  planning::dag_pipeline::ContributorInputs inputs;
  for (const Node& n : nodes) {
    specs.push_back(n.spec);
    game::eu4::script::ParsedScriptFile contributor;
    contributor.mod_id = n.spec.id;
    contributor.ast = script(n.text);
    // The key must be the id used in the spec, since that id is what links a graph node to its
    // file.
    inputs.emplace(n.spec.id, std::move(contributor));
  }
  planning::dag::PathDag dag = planning::testing::make_path_dag(specs);
  dag.path = std::string(kPlainPath);
  const FileStatements file = script(base_text);
  SemanticMergeComputation root;
  root.statements = file.statements;
  // The result is dereferenced at once, so base_text has to be a file that vanilla_root_lineage
  // accepts. The tests here pass plain non-empty assignments.
  root.lineage = *vanilla_root_lineage(kPipelineWholeFile, file, plain_policy());
  const TreeDagProtocol protocol(
      {&kPipelineClausewitz, &plain_policy(), &kPipelineWholeFile, {}, handler, true, 0});
  auto out = planning::dag_pipeline::run_dag_pipeline(dag, inputs, root, protocol);
  if (!out) return std::unexpected(std::move(out.error()));
  return std::move(out->final_state);
}

// Writes a trailing space after each statement, which is why the expected strings end in one: "a=2
// b=2 c=1 ". It reads the values as scalars, so it suits flat files only.
std::string statements_text(const SemanticMergeComputation& state) {
  std::string out;
  for (const auto& s : state.statements) out += fmt::format("{}={} ", s.key(), s.value().scalar().text());
  return out;
}

TEST(TreeDagPipeline, Shapes) {
  struct Case {
    const char* name;
    std::vector<Node> nodes;
    const char* statements;
    std::vector<std::pair<const char*, const char*>> origins;  // key, lineage origins of its value
  };
  const std::vector<Case> cases = {
      {"independent mods editing different places",
       {{{"mod1", 10, {}}, "a = 2\nb = 1\nc = 1"}, {{"mod2", 20, {}}, "a = 1\nb = 2\nc = 1"}},
       "a=2 b=2 c=1 ",
       {{"a", "mod1@10"}, {"b", "mod2@20"}, {"c", ""}}},
      {"diamond",
       {{{"A", 10, {}}, "a = 2\nb = 1\nc = 1"},
        {{"B", 20, {"A"}}, "a = 2\nb = 2\nc = 1"},
        {{"C", 30, {"A"}}, "a = 2\nb = 1\nc = 2"},
        {{"D", 40, {"B", "C"}}, "a = 2\nb = 2\nc = 2\nd = 1"}},
       "a=2 b=2 c=2 d=1 ",
       {{"a", "A@10"}, {"b", "B@20"}, {"c", "C@30"}, {"d", "D@40"}}},
      {"criss-cross",
       {{{"A", 10, {}}, "a = 2\nb = 1\nc = 1"},
        {{"B", 20, {"A"}}, "a = 2\nb = 2\nc = 1"},
        {{"C", 30, {"A"}}, "a = 2\nb = 1\nc = 2"},
        {{"D", 40, {"B", "C"}}, "a = 2\nb = 2\nc = 2\nd = 1"},
        {{"E", 50, {"B", "C"}}, "a = 2\nb = 2\nc = 2\ne = 1"}},
       "a=2 b=2 c=2 d=1 e=1 ",
       {{"a", "A@10"}, {"b", "B@20"}, {"c", "C@30"}, {"d", "D@40"}, {"e", "E@50"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new handler for each case, so that the check for no views below speaks of this case alone.
    ScriptedHandler handler(2);
    const auto state = run_pipeline("a = 1\nb = 1\nc = 1", c.nodes, &handler);
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(statements_text(*state), c.statements);
    EXPECT_TRUE(state->conflicts.empty());
    EXPECT_TRUE(handler.views.empty());
    const PartitionLineage& file = state->lineage.at(PartitionKey::file());
    // An origin names the mod that introduced a value, not those that repeat it. In the diamond B,
    // C and D all carry a = 2, yet a stays with A@10. An empty string means the value is still the
    // base's, as for c in the first case.
    for (const auto& [key, origins] : c.origins) EXPECT_EQ(origins_of(file, value_at(*file.tree, key)), origins) << key;
  }
}

// Neither mod depends on the other and both change a from 1, to 2 and to 3, while b stays at 1. So
// a is the single clash.
const std::vector<Node> kClashingMods = {{{"mod1", 10, {}}, "a = 2\nb = 1"}, {{"mod2", 20, {}}, "a = 3\nb = 1"}};

// Runs the same clash twice. A handler without a scripted answer sees the conflict once and leaves
// it in the state, and the run still succeeds. With an answer the conflict leaves the state and is
// recorded as resolved.
TEST(TreeDagPipeline, AClashStaysOpenUntilACandidateIsPreferred) {
  ScriptedHandler deferring(2);
  const auto open = run_pipeline("a = 1\nb = 1", kClashingMods, &deferring);
  ASSERT_TRUE(open) << open.error();
  ASSERT_EQ(open->conflicts.size(), 1u);
  EXPECT_EQ(open->conflicts[0].conflict.path, std::vector<std::string>{"a"});
  ASSERT_EQ(open->conflicts[0].candidates.size(), 2u);
  EXPECT_EQ(open->conflicts[0].candidates[0].label, "mod1");
  EXPECT_EQ(open->conflicts[0].candidates[1].label, "mod2");
  ASSERT_EQ(deferring.views.size(), 1u);

  // Index 0 is the first candidate, mod1's, as the labels above show, so a ends as 2.
  ScriptedHandler preferring(2, {view::PreferCandidate{0, std::nullopt}});
  const auto merged = run_pipeline("a = 1\nb = 1", kClashingMods, &preferring);
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_TRUE(merged->conflicts.empty());
  EXPECT_EQ(statements_text(*merged), "a=2 b=1 ");
  EXPECT_EQ(merged->exact_selections.size(), 1u);
  // The id recorded as resolved must be the one the handler was shown, which ties the answer to
  // its conflict.
  EXPECT_EQ(merged->resolved_conflict_ids, std::vector<std::string>{preferring.views.at(0).conflict_id});
  const PartitionLineage& file = merged->lineage.at(PartitionKey::file());
  // Both mods changed the value the preferred candidate fills: the merged node unites their origins.
  EXPECT_EQ(origins_of(file, value_at(*file.tree, "a")), "mod1@10,mod2@20");
}

}  // namespace
}  // namespace kelm::merge::structured::tree_kernel
