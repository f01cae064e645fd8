// The effective node on the real mods under $KELM_REALDATA (skipped when unset): every base-game
// file a mod of the realistic playset overrides runs through the pipeline with that mod as its
// one contributor, and the base game's own copy as a contributor observes nothing; and one file
// that three mods change, merged by one pipeline.

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/merge/structured/definition_module/definition_module_join.h"
#include "kelm/merge/planning/dag_pipeline/dag_pipeline.h"
#include "kelm/merge/structured/tree_kernel/file_joins.h"
#include "kelm/merge/structured/tree_kernel/root_lineage.h"
#include "kelm/merge/structured/tree_kernel/tree_dag_protocol.h"
#include "kelm/merge/structured/trivia/statement_equality.h"
#include "testing/files_below.h"

namespace kelm::merge::structured::tree_kernel {
namespace {

namespace fs = std::filesystem;
using game::eu4::script::ParsedScriptFile;

// An unset variable becomes an empty optional, on which the tests skip. A path that is set is
// returned as it is, without a check that it exists.
std::optional<fs::path> realdata() {
  const char* data = std::getenv("KELM_REALDATA");
  if (data == nullptr) return std::nullopt;
  return fs::path(data);
}

// Decides how a file is split: one partition per definition if its content family has a definition
// module. A path that does not parse, or that belongs to no known family, gives false and is
// treated as one whole file.
bool is_definition_module(std::string_view path) {
  const auto game_path = model::game_path::GamePath::parse(path);
  if (!game_path) return false;
  const auto* family = game::eu4::content::families::eu4().family_for_path(*game_path);
  return family != nullptr && family->definition_module() != nullptr;
}

// Observations of `contributor` over the base file, or the pipeline's error.
std::expected<std::size_t, std::string> observe_over_base(const ParsedScriptFile& base,
                                                          const ParsedScriptFile& contributor,
                                                          const std::string& relative) {
  // The protocol takes these by address, so they have to outlive the run. Function-local statics
  // are also initialised just once when parallel_for enters this function from several threads at
  // the same time.
  static const WholeFileAdapter whole_file;
  static const DefinitionModuleAdapter definitions;
  static const ClausewitzFileJoin join;
  const TreePartitionAdapter& adapter =
      is_definition_module(relative) ? static_cast<const TreePartitionAdapter&>(definitions) : whole_file;
  // The protocol below is given the address of this local, so it has to stay alive until the
  // pipeline has returned.
  const policy::ContentFamilyMergePolicy policy(policy::family_merge_policies(relative));
  SemanticMergeComputation root;
  root.statements = base.ast.statements;
  auto lineage = vanilla_root_lineage(adapter, base.ast, policy);
  if (!lineage) return std::unexpected(lineage.error());
  root.lineage = std::move(*lineage);
  const TreeDagProtocol protocol({&join, &policy, &adapter, {}, nullptr, true, 0});

  // A graph with a single node and no edges. The same id goes into the node list, the node set,
  // the precedence map and the inputs, which together describe one contributor.
  planning::dag::PathDag dag;
  dag.path = relative;
  dag.nodes = {"mod"};
  dag.node_set = {"mod"};
  dag.precedence["mod"] = 1;
  planning::dag_pipeline::ContributorInputs inputs;
  inputs.emplace("mod", contributor);
  auto out = planning::dag_pipeline::run_dag_pipeline(dag, inputs, root, protocol);
  if (!out) return std::unexpected(out.error());
  // Only the count goes back to the caller, and 0 means that the contributor changed nothing
  // against the base. at(0) throws if the run recorded no delta for the contributor.
  return out->final_state.contributor_deltas.at(0).observations.size();
}

// Outcome of one file, filled in by a parallel task and judged later in a serial loop. An empty
// error means that both runs succeeded; the count of a run that failed or did not take place stays
// 0.
struct UnitOutcome {
  std::string error;
  bool identical = false;          // the mod's copy reads as the base's
  std::size_t observations = 0;
  std::size_t base_observations = 0;  // of the base's copy as a contributor
};

// Runs the file twice: the mod's copy over the base, then the base over itself as a control that
// must observe nothing. If the first run fails the control is skipped, so an error without the
// "base over itself" prefix comes from the mod's copy.
UnitOutcome run_unit(const fs::path& base_root, const fs::path& mod_root, const std::string& relative) {
  const ParsedScriptFile base = game::eu4::script::parse_script_file("", base_root, relative);
  const ParsedScriptFile mod = game::eu4::script::parse_script_file("mod", mod_root, relative);
  UnitOutcome out;
  // Compares parsed statements and not file bytes, so the flag refers to the same input that the
  // pipeline gets.
  out.identical = trivia::statement_lists_equal(base.ast.statements, mod.ast.statements);
  const auto observed = observe_over_base(base, mod, relative);
  if (!observed) {
    out.error = observed.error();
    return out;
  }
  out.observations = *observed;
  const auto itself = observe_over_base(base, base, relative);
  if (!itself) out.error = "base over itself: " + itself.error();
  else out.base_observations = *itself;
  return out;
}

TEST(EffectiveNodeRealInputs, EveryFileOfTheRealisticPlaysetRuns) {
  const auto data = realdata();
  if (!data) GTEST_SKIP() << "KELM_REALDATA is unset";
  const fs::path base = *data / "eu4-vanilla-1.36";
  for (const char* name : {"vanillaplus", "national-ideas-revised", "grotaclas-bugfixes", "missions-expanded-vu"}) {
    const fs::path mod = *data / name;
    std::vector<std::string> files;
    // The names are joined to both roots, so they have to be relative to the mod. A mod file
    // without a counterpart in the base game has nothing to be observed over and is left out.
    for (std::string& f : kelm::testing::files_below(mod, {".txt", ".gui", ".gfx"}))
      if (fs::is_regular_file(base / f)) files.push_back(std::move(f));
    // Sized before the loop so that each task writes only its own slot, which needs no lock and no
    // reallocation. The checks wait for the serial loop below, which also keeps the messages in
    // file order.
    std::vector<UnitOutcome> outcomes(files.size());
    tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) { outcomes[i] = run_unit(base, mod, files[i]); });
    std::size_t failed = 0, identical = 0, observations = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const UnitOutcome& o = outcomes[i];
      observations += o.observations;
      // The increment runs for every failed file, but only the first ten are reported one by one.
      // With 14 failures there are 10 messages here, and the summary line below still says 14
      // failed.
      if (!o.error.empty() && ++failed <= 10) ADD_FAILURE() << name << "/" << files[i] << ": " << o.error;
      // Passes for a failed unit too if its control did not run, since the count is then still 0;
      // such a unit is counted as failed above.
      EXPECT_EQ(o.base_observations, 0u) << name << "/" << files[i];
      if (o.identical) {
        ++identical;
        EXPECT_EQ(o.observations, 0u) << name << "/" << files[i] << ": an unchanged copy";
      }
    }
    std::printf("%s: %zu files, %zu unchanged copies, %zu observations, %zu failed\n", name, files.size(), identical,
                observations, failed);
    // Keeps the test from passing on nothing: a mod with no file in common with the base game
    // would otherwise produce no failures at all.
    EXPECT_GT(files.size(), 0u) << name;
  }
}

// These two overloads let the generic lambda below treat both kinds of lineage entry alike: a
// contributor is a pair that starts with the mod's id, while an origin has it in a field.
bool credited_to(const LineageContributor& who, const std::string& mod) { return who.first == mod; }
bool credited_to(const LineageOrigin& who, const std::string& mod) { return who.mod_id == mod; }

// Three mods as independent contributors of one decisions file, in playset order, joined once
// at the end without a handler.
TEST(TreeDagPipelineRealInputs, ThreeModsOfOneDecisionsFile) {
  const auto data = realdata();
  if (!data) GTEST_SKIP() << "KELM_REALDATA is unset";
  const std::string relative = "decisions/TurkishNation.txt";
  // The position in this list sets the precedence below, so reordering the names changes the merge
  // being tested.
  const std::vector<std::string> mods = {"grotaclas-bugfixes", "national-ideas-revised", "missions-expanded-vu"};
  const ParsedScriptFile base = game::eu4::script::parse_script_file("", *data / "eu4-vanilla-1.36", relative);
  // A file that parsed to nothing would leave the later checks with little to prove, so the test
  // stops here.
  ASSERT_FALSE(base.ast.statements.empty());

  static const WholeFileAdapter whole_file;
  static const DefinitionModuleAdapter definitions;
  static const ClausewitzFileJoin clausewitz;
  static const definition_module::DefinitionModuleJoin module;
  // Adapter and join are picked by the same flag and have to agree: per-definition partitions go
  // with the definition module join, and a whole-file partition with the file join.
  const bool is_module = is_definition_module(relative);
  const TreePartitionAdapter& adapter = is_module ? static_cast<const TreePartitionAdapter&>(definitions) : whole_file;
  const TreeJoinProtocol& join = is_module ? static_cast<const TreeJoinProtocol&>(module) : clausewitz;
  const policy::ContentFamilyMergePolicy policy(policy::family_merge_policies(relative));
  SemanticMergeComputation root;
  root.statements = base.ast.statements;
  auto lineage = vanilla_root_lineage(adapter, base.ast, policy);
  ASSERT_TRUE(lineage) << lineage.error();
  root.lineage = std::move(*lineage);

  planning::dag::PathDag dag;
  dag.path = relative;
  planning::dag_pipeline::ContributorInputs inputs;
  // No edges are added, so none of the mods builds on another. Precedence is the index plus one,
  // which gives 1, 2 and 3 in list order.
  for (std::size_t i = 0; i < mods.size(); ++i) {
    dag.nodes.push_back(mods[i]);
    dag.node_set.insert(mods[i]);
    dag.precedence[mods[i]] = i + 1;
    inputs.emplace(mods[i], game::eu4::script::parse_script_file(mods[i], *data / mods[i], relative));
  }
  const TreeDagProtocol protocol({&join, &policy, &adapter, {}, nullptr, true, 0});
  const auto out = planning::dag_pipeline::run_dag_pipeline(dag, inputs, root, protocol);
  ASSERT_TRUE(out) << out.error();
  const SemanticMergeComputation& merged = out->final_state;

  // A candidate's label has to be one of the three mod ids, so the base game may not turn up as a
  // side of a conflict.
  for (const SemanticConflict& conflict : merged.conflicts)
    for (const ConflictCandidate& candidate : conflict.candidates)
      EXPECT_NE(std::ranges::find(mods, candidate.label), mods.end()) << candidate.label;
  // Every partition a mod changed credits it, as a contributor of some node or an origin.
  const auto credits = [](const PartitionLineage& lineage, const std::string& mod) {
    const auto named = [&](const auto& per_node) {
      return std::ranges::any_of(per_node, [&](const auto& entry) {
        return std::ranges::any_of(entry.second, [&](const auto& who) { return credited_to(who, mod); });
      });
    };
    return named(lineage.node_contributors) || named(lineage.node_origins);
  };
  // Goes up once per observation, so a partition that two mods changed counts twice in the printed
  // total.
  std::size_t changed = 0;
  for (const ContributorDelta& delta : merged.contributor_deltas)
    for (const PartitionObservation& observation : delta.observations) {
      ++changed;
      const auto lineage = merged.lineage.find(observation.partition);
      // Has to come before the iterator is dereferenced. It ends the test at the first changed
      // partition that the merged state has no lineage for.
      ASSERT_NE(lineage, merged.lineage.end()) << delta.node;
      EXPECT_TRUE(credits(lineage->second, delta.node)) << delta.node << " at " << display(observation.partition);
    }
  std::printf("%s: %zu conflicts, %zu changed partitions\n", relative.c_str(), merged.conflicts.size(), changed);
}

}  // namespace
}  // namespace kelm::merge::structured::tree_kernel
