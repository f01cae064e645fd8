/*
 * Feeds mod files through TreeDagProtocol::effective_node and checks the state that comes out: the
 * statements, the lineage of each partition and the observations of what the mod changed.
 * root_state builds the baseline from the base game's text, observe applies one mod file to it,
 * and the last test runs whole graphs of mods through run_dag_pipeline. Baseline and protocol must
 * use the same partition adapter, because lineages are found by partition key. Runs on one and on
 * eight threads must agree.
 */
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <string>
#include <vector>

#include "lineage_fixture.h"
#include "../../planning/dag_fixture.h"
#include "kelm/merge/planning/dag_pipeline/dag_pipeline.h"
#include "kelm/merge/structured/tree_kernel/root_lineage.h"
#include "kelm/merge/structured/tree_kernel/tree_dag_protocol.h"

namespace kelm::merge::structured::tree_kernel {
namespace {

using game::eu4::script::ParsedScriptFile;
using planning::dag_pipeline::EffectiveNodeInput;
using namespace testing;

// These live at namespace scope because protocol() stores their addresses, so they have to outlast
// the protocols built from them.
const WholeFileAdapter kWholeFile;
const DefinitionModuleAdapter kDefinitions;
const ClausewitzFileJoin kJoin;

TreeDagProtocol protocol(const TreePartitionAdapter& adapter, std::uint8_t vanilla_mode = 0) {
  TreeDagProtocol::Fields f;
  f.tree_join = &kJoin;
  f.policy = &plain_policy();
  f.partition_adapter = &adapter;
  // Mode 0 stands for a base game that has the file; another mode clears the flag, as the loose
  // item test does with mode 1 and an empty baseline.
  f.vanilla_present = vanilla_mode == 0;
  f.vanilla_mode = vanilla_mode;
  return TreeDagProtocol(f);
}

// The base game's state of a file: its statements and the lineage of each partition.
SemanticMergeComputation root_state(std::string_view text, const TreePartitionAdapter& adapter) {
  SemanticMergeComputation state;
  const FileStatements file = script(text);
  state.statements = file.statements;
  auto lineage = vanilla_root_lineage(adapter, file, plain_policy());
  // The ASSERT macros need a function returning void, so a failure is only recorded here and the
  // state goes back without lineage.
  EXPECT_TRUE(lineage) << lineage.error();
  if (lineage) state.lineage = std::move(*lineage);
  return state;
}

ParsedScriptFile mod_file(std::string_view text, bool from_disk = true) {
  ParsedScriptFile f;
  f.mod_id = "mod1";
  f.ast = script(text);
  f.relative_path = f.ast.path;
  // An empty path marks a file that was not read from disk. The relative path is set either way,
  // and the place of a restored definition depends on this difference.
  if (from_disk) f.path = "/mods/mod1/" + f.ast.path;
  return f;
}

std::expected<SemanticMergeComputation, std::string> observe(const TreeDagProtocol& p,
                                                             const SemanticMergeComputation& baseline,
                                                             const ParsedScriptFile& file, bool replaces = false) {
  const std::string node = "mod1";
  // The node name and the precedence 10 together give the mod1@10 seen in the expectations.
  const EffectiveNodeInput<SemanticMergeComputation> input{node, baseline, file, 10, replaces};
  auto state = p.effective_node(input);
  // Although p is const, this call can leave a captured state behind in it, so a test about
  // captures needs a protocol that has not captured yet.
  if (!state) p.node_failed(input);  // as the pipeline tells of a failing node
  return state;
}

TEST(EffectiveNode, IdenticalContributorTakesTheShortcutUnlessItReplacesThePath) {
  // The same text is one partition for the whole file adapter and two, a and c, for the definition
  // adapter; the shortcut has to hold for both.
  for (const TreePartitionAdapter* adapter : std::vector<const TreePartitionAdapter*>{&kWholeFile, &kDefinitions}) {
    const auto p = protocol(*adapter);
    const auto root = root_state("a = { b = 1 }\nc = 2", *adapter);
    const auto file = mod_file("a = { b = 1 }\nc = 2");
    const auto same = observe(p, root, file);
    ASSERT_TRUE(same) << same.error();
    // The mod still gets its entry when it changed nothing; only the observations in it are empty.
    ASSERT_EQ(same->contributor_deltas.size(), 1u);
    EXPECT_EQ(same->contributor_deltas[0].node, "mod1");
    EXPECT_TRUE(same->contributor_deltas[0].observations.empty());
    ASSERT_EQ(same->lineage.size(), root.lineage.size());
    for (const auto& [key, lineage] : root.lineage) {
      // This compares the shared pointers, so the baseline's tree has to be reused and not rebuilt
      // with equal content.
      EXPECT_EQ(same->lineage.at(key).tree, lineage.tree) << display(key);
      EXPECT_EQ(same->lineage.at(key).node_origins, lineage.node_origins) << display(key);
    }

    const auto replacing = observe(p, root, file, true);
    ASSERT_TRUE(replacing) << replacing.error();
    // A replacing mod is observed in every partition, even though its text equals the base.
    EXPECT_EQ(replacing->contributor_deltas[0].observations.size(), root.lineage.size());
    // Node 0 is the root of a partition's tree, and it is the only node looked at here.
    for (const auto& [key, lineage] : replacing->lineage)
      EXPECT_EQ(origins_of(lineage, 0), "mod1@10") << "a replacing mod is an origin of every node";
  }
}

TEST(EffectiveNode, ObservesOnlyChangedDefinitions) {
  const auto p = protocol(kDefinitions);
  const auto root = root_state("a = { b = 1 }\nc = 2\nd = 3", kDefinitions);
  // Against the base, c goes from 2 to 5 and e is new, while a and d are equal. That gives the two
  // observations below.
  const auto out = observe(p, root, mod_file("a = { b = 1 }\nc = 5\nd = 3\ne = 1"));
  ASSERT_TRUE(out) << out.error();
  const auto& observations = out->contributor_deltas.at(0).observations;
  ASSERT_EQ(observations.size(), 2u);
  EXPECT_EQ(observations[0].partition, PartitionKey::definition("c"));
  EXPECT_EQ(observations[1].partition, PartitionKey::definition("e"));
  // The untouched definition keeps the very tree of the baseline.
  EXPECT_EQ(out->lineage.at(PartitionKey::definition("a")).tree, root.lineage.at(PartitionKey::definition("a")).tree);
  const PartitionLineage& c = out->lineage.at(PartitionKey::definition("c"));
  EXPECT_EQ(contributors_of(c, value_at(*c.tree, "c")), "mod1@10");
  // Unchanged definitions are not observed but keep their lineage, so the count is a, c, d and e.
  EXPECT_EQ(out->lineage.size(), 4u);
  EXPECT_EQ(keys_of(out->statements), (std::vector<std::string>{"a", "c", "d", "e"}));
}

TEST(EffectiveNode, IsolatedDefinitionComesBackFromTheBaseline) {
  struct Case {
    const char* name;
    bool from_disk;
    bool replaces;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"before the first statement at or after the issue's line", true, false, {"bar", "foo", "baz"}},
      {"at the end for a file not read from disk", false, false, {"bar", "baz", "foo"}},
      {"nothing for a mod that replaces the path", true, true, {"bar", "baz"}},
  };
  const auto p = protocol(kWholeFile);
  const auto root = root_state("foo = { a = 1 }\nbar = 2", kWholeFile);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedScriptFile file = mod_file("bar = 3\nbaz = 1", c.from_disk);
    model::semantic::ParseIssue issue = model::semantic::parse_issue_at("mod1", file.relative_path, 2, 1, "unclosed");
    issue.isolation = model::document::Isolation{"foo", 2, {}, std::nullopt};
    file.parse_issues.push_back(issue);
    const auto out = observe(p, root, file, c.replaces);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(keys_of(out->statements), c.keys);
  }
}

TEST(EffectiveNode, LooseItemMakesOneFilePartition) {
  const auto p = protocol(kDefinitions, 1);
  // The bare value has no key to name a partition by, so the whole file becomes one partition,
  // even under the definition adapter.
  const auto out = observe(p, SemanticMergeComputation{}, mod_file("a = 1\nloose_value\nb = { c = 1 }"));
  ASSERT_TRUE(out) << out.error();
  const auto& observations = out->contributor_deltas.at(0).observations;
  ASSERT_EQ(observations.size(), 1u);
  EXPECT_EQ(observations[0].partition, PartitionKey::file());
  ASSERT_EQ(out->lineage.size(), 1u);
  EXPECT_TRUE(out->lineage.contains(PartitionKey::file()));
}

TEST(EffectiveNode, ConflictsDoNotCarryOverAndFailuresCaptureTheBaseline) {
  const auto p = protocol(kWholeFile);
  auto root = root_state("a = { b = 1 }", kWholeFile);
  root.conflicts.push_back(SemanticConflict{});
  root.conflicts.back().reason = "open";
  root.resolved_conflict_ids.push_back("id");
  const auto carried = observe(p, root, mod_file("a = { b = 2 }"));
  ASSERT_TRUE(carried) << carried.error();
  // Open conflicts belong to the state they were found in and do not pass to the next one, whereas
  // the ids of resolved conflicts do.
  EXPECT_TRUE(carried->conflicts.empty());
  EXPECT_EQ(carried->resolved_conflict_ids, root.resolved_conflict_ids);
  EXPECT_FALSE(p.captured_computation());

  auto broken = root;
  // The file partition stays but loses its origins, so the step fails at the first node it looks
  // up, node 0.
  broken.lineage.at(PartitionKey::file()).node_origins.clear();
  const auto failed = observe(p, broken, mod_file("a = { b = 2 }"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "parent lineage is missing origins for base node 0");
  ASSERT_TRUE(p.captured_computation());
  // What is kept is the baseline that went into the failing node, with its open conflicts.
  EXPECT_EQ(p.captured_computation()->conflicts, root.conflicts);

  // Captured once: a later failure leaves the first capture.
  auto later = broken;
  later.conflicts[0].reason = "later";
  EXPECT_FALSE(observe(p, later, mod_file("a = { b = 3 }")));
  EXPECT_EQ(p.captured_computation()->conflicts[0].reason, "open");

  // A new protocol is needed, since p already holds a capture and would return that one.
  const auto quiet = protocol(kWholeFile);
  broken.conflicts.clear();
  EXPECT_FALSE(observe(quiet, broken, mod_file("a = { b = 2 }")));
  EXPECT_FALSE(quiet.captured_computation()) << "nothing to keep without open conflicts";
}

// The base's partitions are lowered side by side; the root lineage is the one a single thread
// builds.
TEST(VanillaRootLineage, ThreadCountDoesNotChangeIt) {
  std::string text;
  // Forty definitions give forty partitions, enough to be spread over eight threads.
  for (int i = 0; i < 40; ++i) text += fmt::format("def_{:02} = {{ value = {} list = {{ a b c }} }}\n", i, i);
  const auto lineage_on = [&](int threads) {
    // The arena limits how many threads serve the parallel work started inside execute, so the
    // lowering within root_state obeys the limit without taking a parameter.
    tbb::task_arena arena(threads);
    SemanticMergeComputation out;
    arena.execute([&] { out = root_state(text, kDefinitions); });
    return out.lineage;
  };
  const auto one = lineage_on(1);
  const auto eight = lineage_on(8);
  ASSERT_EQ(one.size(), 40u);
  ASSERT_EQ(one.size(), eight.size());
  for (const auto& [key, lineage] : one) {
    const PartitionLineage& other = eight.at(key);
    // The two runs build separate trees, so content is compared here and not the pointer.
    EXPECT_TRUE(same_tree(lineage.tree, other.tree)) << display(key);
    EXPECT_EQ(lineage.node_origins, other.node_origins) << display(key);
    // The base game's own nodes are credited to no mod, so the contributor map has no entries at
    // all.
    EXPECT_EQ(lineage.node_contributors.size(), 0u);
  }
}

TEST(EffectiveNode, ThreadCountDoesNotChangeTheOutcome) {
  std::string base, changed;
  for (int i = 0; i < 40; ++i) {
    base += fmt::format("def_{:02} = {{ value = {} list = {{ a b c }} }}\n", i, i);
    // The value changes when i is a multiple of 3 and the list when it is a multiple of 4: def_03
    // goes from 3 to 103, def_04 gets x in place of b, and def_01 stays equal. The run therefore
    // mixes changed and unchanged partitions.
    changed += fmt::format("def_{:02} = {{ value = {} list = {{ a {} c }} }}\n", i, i % 3 ? i : i + 100,
                           i % 4 ? "b" : "x");
  }
  auto root = root_state(base, kDefinitions);
  auto broken = root;
  // All three definitions are changed by the mod (33 and 12 are multiples of 3, 20 of 4), so none
  // is skipped as equal. Each loses the origins of node 1, and several partitions can thus fail in
  // one run.
  for (const char* key : {"def_33", "def_12", "def_20"})
    broken.lineage.at(PartitionKey::definition(key)).node_origins.erase(1);
  const auto file = mod_file(changed);
  const auto run_on = [&](int threads, const SemanticMergeComputation& baseline) {
    tbb::task_arena arena(threads);
    std::expected<SemanticMergeComputation, std::string> out;
    arena.execute([&] { out = observe(protocol(kDefinitions), baseline, file); });
    return out;
  };
  const auto one = run_on(1, root);
  const auto eight = run_on(8, root);
  ASSERT_TRUE(one && eight);
  // Compares the order of the observations too, so they may not be listed as the threads happen to
  // finish.
  EXPECT_EQ(one->contributor_deltas, eight->contributor_deltas);
  // Two empty lists would also be equal, so this makes sure that there was something to compare.
  EXPECT_FALSE(one->contributor_deltas[0].observations.empty());
  ASSERT_EQ(one->lineage.size(), eight->lineage.size());
  for (const auto& [key, lineage] : one->lineage) {
    const PartitionLineage& other = eight->lineage.at(key);
    EXPECT_TRUE(same_tree(lineage.tree, other.tree)) << display(key);
    EXPECT_EQ(lineage.node_contributors, other.node_contributors) << display(key);
    EXPECT_EQ(lineage.node_origins, other.node_origins) << display(key);
  }
  for (int threads : {1, 8}) {
    const auto failed = run_on(threads, broken);
    ASSERT_FALSE(failed);
    // The error has to read the same with one thread and with eight, although three partitions
    // fail.
    EXPECT_EQ(failed.error(), "parent lineage is missing origins for base node 1") << threads;
  }
}

TEST(EffectiveNode, PipelineRunsNodesAndJoinsIndependentRoots) {
  // B depends on A, so B's file is compared with the state A produced, not with the base game. The
  // value of a/b goes from 1 to 2 to 3 and lists both mods, without a join.
  const auto chain = planning::testing::make_path_dag({{"A", 1, {}}, {"B", 2, {"A"}}});
  planning::dag_pipeline::ContributorInputs inputs;
  inputs["A"] = mod_file("a = { b = 2 }");
  inputs["B"] = mod_file("a = { b = 3 }");
  const auto root = root_state("a = { b = 1 }", kWholeFile);
  const auto p = protocol(kWholeFile);
  const auto out = planning::dag_pipeline::run_dag_pipeline(chain, inputs, root, p);
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ(out->final_state.contributor_deltas.size(), 2u);
  const PartitionLineage& file = out->final_state.lineage.at(PartitionKey::file());
  EXPECT_EQ(contributors_of(file, value_at(*file.tree, "a/b")), "A@1,B@2");

  // The same files without the dependency: both start from the root state and meet in a join,
  // where 2 and 3 for a/b exclude each other.
  const auto independent = planning::testing::make_path_dag({{"A", 1, {}}, {"B", 2, {}}});
  const auto joined = planning::dag_pipeline::run_dag_pipeline(independent, inputs, root, p);
  ASSERT_TRUE(joined) << joined.error();
  // The join keeps the deltas of both mods even though their edits conflict.
  EXPECT_EQ(joined->final_state.contributor_deltas.size(), 2u);
  ASSERT_EQ(joined->final_state.conflicts.size(), 1u) << "no handler: both edits of a/b stay open";
  ASSERT_EQ(joined->final_state.conflicts[0].candidates.size(), 2u);
  EXPECT_EQ(joined->final_state.conflicts[0].candidates[0].label, "A");
  EXPECT_EQ(joined->final_state.conflicts[0].candidates[1].label, "B");
  // Joining the two branches needs a base to compare them with, so an empty initial state ends in
  // an error and not in a guess.
  const auto without_base =
      planning::dag_pipeline::run_dag_pipeline(independent, inputs, SemanticMergeComputation{}, p);
  ASSERT_FALSE(without_base);
  EXPECT_EQ(without_base.error(), "tree merge unsupported for common/test.txt: a non-empty vanilla base is required");
}

}  // namespace
}  // namespace kelm::merge::structured::tree_kernel
