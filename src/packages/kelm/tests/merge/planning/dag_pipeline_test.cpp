/*
 * Runs the pipeline over small graphs with a protocol whose states are plain texts, so that the
 * nesting of a result shows which baseline each node got and what was joined over which base. Most
 * tests build a graph from rows, give each node an input, run it from a root state and compare the
 * final state, the baselines or the call log with expected texts. The failure tests take away
 * inputs, add a cycle or make nodes fail, and compare the error. One test runs the same graphs
 * with nodes one at a time and side by side, and the last one calls the join step without the
 * pipeline around it.
 */
#include "kelm/merge/planning/dag_pipeline/dag_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include <fmt/ranges.h>

#include "dag_fixture.h"

namespace kelm::merge::planning::dag_pipeline {
namespace {

using testing::make_path_dag;
using testing::NodeSpec;
using Strings = std::vector<std::string>;

// States are texts that show how they were built; every call is logged.
class TextProtocol final : public DagProtocol<std::string> {
 public:
  mutable Strings log;
  mutable Strings failed;  // the nodes the pipeline told of
  // Read but not changed during a run, so nodes side by side may look at it without the lock. Fill
  // it before the run starts.
  std::set<std::string> failing_nodes;
  std::optional<std::string> terminal_refusal;
  bool side_by_side = false;
  mutable std::mutex log_mutex;  // nodes side by side log at once

  // Wraps the baseline in the node's id: A on root gives A(root), and B on that gives B(A(root)).
  // The call is logged before the failure check, so a failing node still has its line in the log.
  std::expected<std::string, std::string> effective_node(EffectiveNodeInput<std::string> input) const override {
    {
      const std::lock_guard lock(log_mutex);
      log.push_back(fmt::format("node {} on {}{}", input.node, input.baseline, input.replaces_path ? " replacing" : ""));
    }
    if (failing_nodes.contains(input.node)) return std::unexpected("node " + input.node + " failed");
    return fmt::format("{}({})", input.node, input.baseline);
  }
  // This answer is what switches the pipeline between one node at a time and nodes side by side.
  bool independent_nodes() const override { return side_by_side; }
  void node_failed(const EffectiveNodeInput<std::string>& input) const override { failed.push_back(input.node); }

  // Writes the states in the order they arrive, then a bar and the base: A and B over root give
  // [A(root),B(root)|root]. It logs without taking the lock, so it counts on joins not running at
  // the same time as other logging calls.
  std::expected<std::string, std::string> join(DagJoinInput<std::string> input) const override {
    Strings parts;
    for (const auto& revision : input.revisions) parts.push_back(revision.state);
    auto joined = fmt::format("[{}|{}]", fmt::join(parts, ","), input.base);
    log.push_back(fmt::format("join{} {}", input.ancestry.final_join ? " final" : "", joined));
    return joined;
  }

  // Logs first and refuses after, so the log shows that the question was asked even when the
  // answer stops the run.
  std::expected<void, std::string> check_terminal_join(const dag::PathDag& dag, const std::string&) const override {
    log.push_back("check " + dag.path);
    if (terminal_refusal) return std::unexpected(*terminal_refusal);
    return {};
  }
};

// Gives each node of the graph an input with nothing but its mod_id set, which is enough because
// the text protocol never looks into the files.
ContributorInputs inputs_for(const dag::PathDag& dag) {
  ContributorInputs inputs;
  for (const auto& id : dag.nodes) inputs[id].mod_id = id;
  return inputs;
}

// The log is compared whole and in order, so a case fixes the number and sequence of calls as well
// as the results.
struct PipelineCase {
  const char* name;
  std::vector<NodeSpec> graph;
  std::string final_state;
  std::map<std::string, std::string> baselines;
  Strings log;
};

// In the diamond, D names its parents as E, B, yet they are joined as B, E, because B has
// precedence 2 and E has 3. Both come from A, so the base is A(root) and not root. D is the one
// terminal, so neither a check nor a final join follows. With two terminals the check comes before
// the final join.
TEST(DagPipeline, BaselinesJoinsAndFinalState) {
  const std::vector<PipelineCase> cases = {
      {"empty graph: the root state, no call", {}, "root", {}, {}},
      {"single contributor", {{"A", 1, {}}}, "A(root)", {{"A", "root"}}, {"node A on root"}},
      {"chain", {{"A", 1, {}}, {"B", 2, {"A"}}}, "B(A(root))", {{"A", "root"}, {"B", "A(root)"}},
       {"node A on root", "node B on A(root)"}},
      {"two independent mods join over the root in precedence order",
       {{"B", 1, {}}, {"A", 2, {}}},
       "[B(root),A(root)|root]",
       {{"A", "root"}, {"B", "root"}},
       {"node B on root", "node A on root", "check common/test.txt", "join final [B(root),A(root)|root]"}},
      {"diamond",
       {{"A", 1, {}}, {"B", 2, {"A"}}, {"E", 3, {"A"}}, {"D", 4, {"E", "B"}}},
       "D([B(A(root)),E(A(root))|A(root)])",
       {{"A", "root"}, {"B", "A(root)"}, {"E", "A(root)"}, {"D", "[B(A(root)),E(A(root))|A(root)]"}},
       {"node A on root", "node B on A(root)", "node E on A(root)", "join [B(A(root)),E(A(root))|A(root)]",
        "node D on [B(A(root)),E(A(root))|A(root)]"}},
      {"two nodes with the same parents share one join",
       {{"A", 1, {}}, {"B", 2, {}}, {"C", 3, {"A", "B"}}, {"D", 4, {"B", "A"}}},
       "[C([A(root),B(root)|root]),D([A(root),B(root)|root])|[A(root),B(root)|root]]",
       {{"A", "root"}, {"B", "root"}, {"C", "[A(root),B(root)|root]"}, {"D", "[A(root),B(root)|root]"}},
       {"node A on root", "node B on root", "join [A(root),B(root)|root]", "node C on [A(root),B(root)|root]",
        "node D on [A(root),B(root)|root]", "check common/test.txt",
        "join final [C([A(root),B(root)|root]),D([A(root),B(root)|root])|[A(root),B(root)|root]]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dag = make_path_dag(c.graph);
    TextProtocol protocol;
    auto output = run_dag_pipeline<std::string>(dag, inputs_for(dag), "root", protocol);
    ASSERT_TRUE(output.has_value()) << output.error();
    EXPECT_EQ(output->final_state, c.final_state);
    // Copied into an ordered map so that it has the same type as the expected one.
    const std::map<std::string, std::string> baselines(output->baselines.begin(), output->baselines.end());
    EXPECT_EQ(baselines, c.baselines);
    EXPECT_EQ(protocol.log, c.log);
  }
}

// E and D both depend on the unrelated A and B: the final join has two lowest common ancestors,
// whose join, already made for E's baseline, is its base.
TEST(DagPipeline, CrissCrossReusesTheVirtualBase) {
  auto dag = make_path_dag({{"A", 1, {}}, {"B", 2, {}}, {"E", 3, {"A", "B"}}, {"D", 4, {"B", "A"}}});
  TextProtocol protocol;
  auto output = run_dag_pipeline<std::string>(dag, inputs_for(dag), "root", protocol);
  ASSERT_TRUE(output.has_value()) << output.error();
  const std::string virtual_base = "[A(root),B(root)|root]";
  EXPECT_EQ(output->baselines.at("E"), virtual_base);
  EXPECT_EQ(output->baselines.at("D"), virtual_base);
  EXPECT_EQ(output->final_state, fmt::format("[E({0}),D({0})|{0}]", virtual_base));
  // The prefix also matches the final join. The 2 are thus the join that E and D share, although
  // they name their parents in opposite order, and the final one.
  EXPECT_EQ(std::ranges::count_if(protocol.log, [](const auto& line) { return line.starts_with("join"); }), 2);
}

// The final join's two common ancestors A and B were never joined on their own: their join is
// built once, against the root, as the virtual base.
TEST(DagPipeline, VirtualBaseBuiltForTheFinalJoin) {
  // C and Z make the parent sets differ, {A, B, C} and {A, B, Z}, so neither of those joins can
  // serve as the join of A and B alone.
  auto dag = make_path_dag({{"A", 1, {}}, {"B", 2, {}}, {"C", 3, {}}, {"Z", 4, {}}, {"E", 5, {"A", "B", "C"}},
                            {"D", 6, {"A", "B", "Z"}}});
  TextProtocol protocol;
  auto output = run_dag_pipeline<std::string>(dag, inputs_for(dag), "root", protocol);
  ASSERT_TRUE(output.has_value()) << output.error();
  Strings joins;
  for (const auto& line : protocol.log)
    if (line.starts_with("join")) joins.push_back(line);
  const std::string e_base = "[A(root),B(root),C(root)|root]";
  const std::string d_base = "[A(root),B(root),Z(root)|root]";
  const std::string virtual_base = "[A(root),B(root)|root]";
  EXPECT_EQ(joins, (Strings{"join " + e_base, "join " + d_base, "join " + virtual_base,
                            fmt::format("join final [E({}),D({})|{}]", e_base, d_base, virtual_base)}));
}

TEST(DagPipeline, ReplacingNodeIsFlagged) {
  // The second argument names A as a replacer, which the protocol shows as a suffix in its log.
  auto dag = make_path_dag({{"A", 1, {}}}, {"A"});
  TextProtocol protocol;
  ASSERT_TRUE(run_dag_pipeline<std::string>(dag, inputs_for(dag), "root", protocol).has_value());
  EXPECT_EQ(protocol.log, Strings{"node A on root replacing"});
}

TEST(DagPipeline, TerminalJoinCheckAsksOnlyForSeveralTerminals) {
  TextProtocol protocol;
  // The refusal is set for both runs. The chain still succeeds, since B is its one terminal and
  // the check is never asked.
  protocol.terminal_refusal = "tree merge unsupported for common/test.txt: a non-empty vanilla base is required";
  auto one = make_path_dag({{"A", 1, {}}, {"B", 2, {"A"}}});
  EXPECT_TRUE(run_dag_pipeline<std::string>(one, inputs_for(one), "", protocol).has_value());
  auto two = make_path_dag({{"A", 1, {}}, {"B", 2, {}}});
  auto refused = run_dag_pipeline<std::string>(two, inputs_for(two), "", protocol);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), *protocol.terminal_refusal);
  // The log holds both runs, and no join may be in it: the refusal has to come before the final
  // join is made.
  EXPECT_EQ(std::ranges::count_if(protocol.log, [](const auto& line) { return line.starts_with("join"); }), 0);
}

// The nodes in missing_inputs stay in the graph but lose their input; those in failing_nodes have
// one, and the protocol returns an error for them.
struct FailureCase {
  const char* name;
  std::vector<NodeSpec> graph;
  Strings missing_inputs;
  Strings failing_nodes;
  std::string message;
};

TEST(DagPipeline, Failures) {
  // X and Y are named as parents but are not contributors of the path, so they have no state.
  const std::vector<FailureCase> cases = {
      {"single parent without state", {{"A", 1, {"X"}}}, {}, {}, "missing direct parent state X for A"},
      {"no contributor file", {{"A", 1, {}}, {"B", 2, {"A"}}}, {"B"}, {},
       "missing parsed contributor B for common/test.txt"},
      {"joined parent without state", {{"A", 1, {}}, {"C", 3, {"A", "X"}}}, {}, {},
       "missing revision state X for common/test.txt"},
      {"cycle among the ancestors of a join", {{"C", 3, {"X", "Y"}}}, {}, {},
       "dependency cycle while resolving shared ancestry for common/test.txt"},
      {"effective node error passes through", {{"A", 1, {}}, {"B", 2, {"A"}}}, {}, {"B"}, "node B failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dag = make_path_dag(c.graph);
    // X and Y have no rows, since a row would make them contributors. The cycle between them is
    // therefore written into the parents by hand, where the search for the ancestors of C's join
    // meets it.
    if (c.message.starts_with("dependency cycle")) {
      dag.parents["X"] = {"Y"};
      dag.parents["Y"] = {"X"};
    }
    auto inputs = inputs_for(dag);
    // The node remains in the graph, so the pipeline reaches it and finds no file for it.
    for (const auto& id : c.missing_inputs) inputs.erase(id);
    TextProtocol protocol;
    protocol.failing_nodes.insert(c.failing_nodes.begin(), c.failing_nodes.end());
    auto output = run_dag_pipeline<std::string>(dag, inputs, "root", protocol);
    ASSERT_FALSE(output.has_value());
    EXPECT_EQ(output.error(), c.message);
  }
}

// Nodes side by side give what one node at a time gives: the same states, the same joins in the
// same order, and the same first failure, told of once.
TEST(DagPipeline, NodesSideBySideMatchOneAtATime) {
  struct Case {
    const char* name;
    std::vector<NodeSpec> graph;
    Strings failing_nodes;
  };
  const std::vector<Case> cases = {
      {"independent roots", {{"A", 1, {}}, {"B", 2, {}}, {"C", 3, {}}, {"D", 4, {}}}, {}},
      {"a level with a join between its nodes",
       {{"A", 1, {}}, {"B", 2, {}}, {"C", 3, {"A"}}, {"E", 4, {"A", "B"}}, {"F", 5, {"B"}}, {"G", 6, {"A", "B"}}},
       {}},
      {"the first failure in level order wins", {{"A", 1, {}}, {"B", 2, {}}, {"C", 3, {}}, {"D", 4, {}}}, {"B", "D"}},
      {"a failure before a join stops the join",
       {{"A", 1, {}}, {"B", 2, {}}, {"C", 3, {"A"}}, {"E", 4, {"A", "B"}}}, {"C"}},
  };
  // Keeps the join lines alone, because the node lines of one level may be logged in a different
  // order when nodes run side by side.
  const auto joins = [](const Strings& log) {
    Strings out;
    std::ranges::copy_if(log, std::back_inserter(out),
                         [](const std::string& line) { return line.starts_with("join"); });
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dag = make_path_dag(c.graph);
    TextProtocol serial;
    TextProtocol parallel;
    parallel.side_by_side = true;
    for (TextProtocol* protocol : {&serial, &parallel})
      protocol->failing_nodes.insert(c.failing_nodes.begin(), c.failing_nodes.end());
    const auto one = run_dag_pipeline<std::string>(dag, inputs_for(dag), "root", serial);
    const auto many = run_dag_pipeline<std::string>(dag, inputs_for(dag), "root", parallel);
    // Must be fatal: the branches below read the value or the error of both results on the
    // strength of this check.
    ASSERT_EQ(one.has_value(), many.has_value());
    if (one) {
      EXPECT_EQ(one->final_state, many->final_state);
      EXPECT_EQ(one->baselines, many->baselines);
    } else {
      EXPECT_EQ(one.error(), many.error());
    }
    // With C failing before E in the same level, this also proves that E's join is not made in one
    // mode and left out in the other.
    EXPECT_EQ(joins(serial.log), joins(parallel.log));
    EXPECT_EQ(serial.failed, parallel.failed);
    // Even with both B and D failing, at most one node may be told of, and the line above makes it
    // the same one in both modes.
    EXPECT_LE(serial.failed.size(), 1u);
  }
}

// The join step alone: a shared ancestor that is not a contributor has no state.
TEST(DagPipeline, JoinStepWithoutSharedAncestorState) {
  auto dag = make_path_dag({{"A", 1, {"X"}}, {"B", 2, {"X"}}});
  // The states are put in by hand, without running any node; X, the shared parent, is left out on
  // purpose.
  EffectiveStates<std::string> states{{"A", "a"}, {"B", "b"}};
  JoinMemo<std::string> memo;
  TextProtocol protocol;
  auto joined = join_dag_node<std::string>(Strings{"A", "B"}, false, dag, "root", states, protocol, memo);
  ASSERT_FALSE(joined.has_value());
  EXPECT_EQ(joined.error(), "missing shared ancestor state X for common/test.txt");

  states["X"] = "x";
  // The parents are now given as B, A, and the result still starts with a, since precedence sets
  // the order. X is a single common ancestor with a state, so no virtual base is needed and the
  // memo stays empty.
  joined = join_dag_node<std::string>(Strings{"B", "A"}, false, dag, "root", states, protocol, memo);
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(*joined, "[a,b|x]");
  EXPECT_TRUE(memo.empty()) << "the caller memoises the joined set, the step only its virtual bases";
}

}  // namespace
}  // namespace kelm::merge::planning::dag_pipeline
