/*
 * Checks the two graphs that planning rests on, and the levels taken from them. Rows are made into
 * mods, and build_mod_dag turns their named dependencies into edges, an order and diagnostics.
 * build_path_dag then narrows that graph to the contributors of one path, applying replaced
 * directories, the policy and the overrides. The last tests sort nodes into levels by ancestry and
 * precedence.
 */
#include "kelm/playset/dependency/mod_dag.h"

#include <gtest/gtest.h>

#include "kelm/merge/planning/dag/path_dag.h"
#include "kelm/merge/planning/dag/topological_levels.h"
#include "kelm/playset/dependency/mod_identity_index.h"

namespace kelm::merge::planning::dag {
namespace {

using input::resolve::ResolvedMod;
using model::game_path::GamePathBuf;
using Strings = std::vector<std::string>;

// The id becomes the mod's label, which a dependency can name as well as the descriptor name or
// the Steam id.
struct ModSpec {
  std::string id;
  std::optional<std::string> name;  // descriptor name; no descriptor when absent
  Strings deps;
  Strings replace_paths;
  std::optional<std::string> steam_id;
};

// Keeps the order of the rows, which is the playset order the tests rely on. Dependencies and
// replaced directories belong to the descriptor, so a row without a name loses them.
std::vector<ResolvedMod> make_mods(const std::vector<ModSpec>& specs) {
  std::vector<ResolvedMod> mods;
  for (const auto& spec : specs) {
    ResolvedMod mod;
    mod.steam_id_text = spec.id;
    mod.entry.steam_id = spec.steam_id;
    if (spec.name) {
      playset::descriptor::ModDescriptor descriptor;
      descriptor.name = *spec.name;
      descriptor.dependencies = spec.deps;
      // The parse result is used unchecked, so a row must give directories that parse as game
      // paths.
      for (const auto& dir : spec.replace_paths) descriptor.replace_path.push_back(*GamePathBuf::parse(dir));
      mod.descriptor = descriptor;
    }
    mods.push_back(std::move(mod));
  }
  return mods;
}

// M1 needs M3, M3 needs M2 and M2 needs M1. The edge from M3, the last in the playset, is cut, so
// M3 comes first, then M1, then M2.
TEST(ModDag, ThreeModCycleLosesTheLastModsEdge) {
  auto dag = build_mod_dag(make_mods({{"M1", "m1", {"M3"}}, {"M2", "m2", {"M1"}}, {"M3", "m3", {"M2"}}}));
  ASSERT_EQ(dag.diagnostics.size(), 2u);
  auto* cycle = std::get_if<CycleDetected>(&dag.diagnostics[0]);
  ASSERT_NE(cycle, nullptr);
  // Each mod in the list depends on the one before it, and the first, M2, depends on the last, M1,
  // which closes the circle.
  EXPECT_EQ(cycle->mods, (Strings{"M2", "M3", "M1"}));
  EXPECT_EQ(dag.diagnostics[1], ModDagDiagnostic(CycleEdgeRemoved{"M3", "M2"}));
  EXPECT_EQ(dag.dependencies.at("M1"), Strings{"M3"});
  EXPECT_EQ(dag.dependencies.at("M2"), Strings{"M1"});
  EXPECT_TRUE(dag.dependencies.at("M3").empty());
  EXPECT_EQ(dag.order, (Strings{"M3", "M1", "M2"}));
}

TEST(ModDag, TwoModCycleKeepsTheEarlierModsEdge) {
  auto dag = build_mod_dag(make_mods({{"M1", "m1", {"M2"}}, {"M2", "m2", {"M1"}}}));
  ASSERT_EQ(dag.diagnostics.size(), 2u);
  EXPECT_EQ(dag.diagnostics[1], ModDagDiagnostic(CycleEdgeRemoved{"M2", "M1"}));
  EXPECT_EQ(dag.order, (Strings{"M2", "M1"}));
  EXPECT_EQ(dag.dependents.at("M2"), Strings{"M1"});
  // A mod that nothing depends on has no key here, unlike in dependencies, where it has an empty
  // list.
  EXPECT_FALSE(dag.dependents.contains("M1"));
}

TEST(ModDag, LookupTrimsAndPrefersDescriptorNames) {
  // The text 123 is both A's descriptor name and B's Steam id, so the lookup has to choose between
  // them.
  auto mods = make_mods({{"A", "123", {}, {}, "9"}, {"B", "b", {}, {}, "123"}, {"C", "c", {" 9 ", "123"}}});
  auto index = playset::dependency::ModIdentityIndex::from_mods(mods);
  // Trimmed to 9, which is A's Steam id. The result is the mod's position in the list, here 0.
  EXPECT_EQ(index.lookup(" 9\t"), 0u);
  EXPECT_EQ(index.lookup("123"), 0u);  // A's name wins over B's Steam id
  EXPECT_EQ(index.lookup("  "), std::nullopt);
  EXPECT_EQ(index.lookup("b "), 1u);
  EXPECT_EQ(index.lookup("B"), 1u);  // the label
  EXPECT_EQ(index.lookup("missing"), std::nullopt);
}

TEST(ModDag, SelfBlankAndUnknownDependencies) {
  // A names itself, a blank, an unknown mod, and B twice. The self dependency goes without a
  // diagnostic, the blank and the unknown one are each reported, and the two mentions of B make
  // one edge. C has no descriptor but still gets an empty entry.
  auto dag = build_mod_dag(make_mods({{"A", "a", {"a", " ", "nope", "B", "B"}}, {"B", "b", {}}, {"C", std::nullopt}}));
  EXPECT_EQ(dag.dependencies.at("A"), Strings{"B"});
  EXPECT_TRUE(dag.dependencies.at("C").empty());
  ASSERT_EQ(dag.diagnostics.size(), 2u);
  EXPECT_EQ(dag.diagnostics[0], ModDagDiagnostic(UnresolvedDependency{"A", " "}));
  EXPECT_EQ(dag.diagnostics[1], ModDagDiagnostic(UnresolvedDependency{"A", "nope"}));
  EXPECT_EQ(dag.unresolved.size(), 2u);
  EXPECT_EQ(dag.order, (Strings{"B", "A", "C"}));
}

TEST(ModDag, IndependentModsKeepPlaysetOrder) {
  // The ids are out of alphabetical order, so sorting by id would give A first and fail.
  auto dag = build_mod_dag(make_mods({{"Z", "z", {}}, {"A", std::nullopt}, {"M", "m", {}}}));
  EXPECT_EQ(dag.order, (Strings{"Z", "A", "M"}));
  EXPECT_TRUE(dag.diagnostics.empty());
}

constexpr std::string_view kIdeasFile = "common/ideas/x.txt";

std::vector<PathContributor> three_contributors() {
  // Listed out of precedence order to show that the graph sorts them. The flagged entries, base
  // and empty, must not become nodes.
  return {{"P3", 3}, {"P1", 1}, {"P2", 2}, {"base", 0, true}, {"empty", 4, false, true}};
}

// P2 depends on P1 and replaces common/ideas. When that is honoured, P1 is dropped and P2 has no
// parents left. X has no file for this path, so P3's dependency on X must pass through to P2. The
// override removes the edge from P3 to P2 but leaves both nodes.
TEST(PathDag, ReplacePathDropsLowerContributors) {
  struct Case {
    const char* name;
    Strings p3_deps;
    ReplacePathPolicy policy;
    DependencyOverrides overrides;
    Strings nodes;
    Strings p3_parents;
  };
  const std::vector<Case> cases = {
      {"direct", {"P2"}, {}, {}, {"P2", "P3"}, {"P2"}},
      {"through a mod without the path", {"X"}, {}, {}, {"P2", "P3"}, {"P2"}},
      {"ignore all", {"P2"}, {ReplacePathPolicy::IgnoreAll{}}, {}, {"P1", "P2", "P3"}, {"P2"}},
      {"ignore for P2", {"P2"}, {ReplacePathPolicy::IgnoreFor{{"P2"}}}, {}, {"P1", "P2", "P3"}, {"P2"}},
      {"override cuts the edge", {"P2"}, {}, {{"P3", "P2"}}, {"P2", "P3"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto mod_dag = build_mod_dag(
        make_mods({{"P1", "p1", {}}, {"P2", "p2", {"P1"}, {"common/ideas"}}, {"X", "x", {"P2"}}, {"P3", "p3", c.p3_deps}}));
    auto dag = build_path_dag(mod_dag, kIdeasFile, three_contributors(), c.policy, c.overrides);
    EXPECT_EQ(dag.nodes, c.nodes);
    EXPECT_EQ(Strings(dag.parents_of("P3").begin(), dag.parents_of("P3").end()), c.p3_parents);
    // An empty policy in a row means that replaced directories are honoured; just the two ignore
    // rows take the other branch.
    bool honoured = std::holds_alternative<ReplacePathPolicy::HonourAll>(c.policy.rule);
    EXPECT_EQ(dag.is_replacer("P2"), honoured);
    if (honoured) {
      EXPECT_TRUE(dag.parents_of("P2").empty());
    }
    EXPECT_FALSE(dag.contains("base"));
    EXPECT_FALSE(dag.contains("empty"));
  }
}

// P2 doesn't depend on P1 here, so P1 is dropped for its lower precedence alone. The path
// common/ideas_extra begins with the same letters as common/ideas but is another directory, so P1
// stays.
TEST(PathDag, ReplacePathCoversWholeComponentsOnly) {
  auto mod_dag = build_mod_dag(make_mods({{"P1", "p1", {}}, {"P2", "p2", {}, {"common/ideas"}}}));
  std::vector<PathContributor> contributors = {{"P1", 1}, {"P2", 2}};
  for (auto [path, replaced] : std::vector<std::pair<std::string_view, bool>>{
           {"common/ideas", true}, {"common/ideas/x.txt", true}, {"common/ideas_extra/x.txt", false}}) {
    auto dag = build_path_dag(mod_dag, path, contributors, {}, {});
    EXPECT_EQ(dag.is_replacer("P2"), replaced) << path;
    EXPECT_EQ(dag.contains("P1"), !replaced) << path;
  }
}

TEST(TopologicalLevels, AncestryIsTransitive) {
  auto mod_dag = build_mod_dag(make_mods({{"P1", "p1", {}}, {"P2", "p2", {"P1"}}, {"P3", "p3", {"P2"}}}));
  std::vector<PathContributor> contributors = {{"P1", 1}, {"P2", 2}, {"P3", 3}};
  auto dag = build_path_dag(mod_dag, kIdeasFile, contributors, {}, {});
  using Levels = std::vector<Strings>;
  EXPECT_EQ(topological_levels({"P1", "P2", "P3"}, dag), (Levels{{"P1"}, {"P2"}, {"P3"}}));
  // P2 is not among the nodes asked for, yet P3 still lands in a later level than P1, because its
  // ancestry runs through P2.
  EXPECT_EQ(topological_levels({"P1", "P3"}, dag), (Levels{{"P1"}, {"P3"}}));
  EXPECT_TRUE(topological_levels({}, dag).empty());
}

// The free nodes a, b and c have precedence 3, 1 and 2, which gives b, c, a. Nodes x and y wait
// for each other and can't be placed, so they form the last level, y with 4 before x with 5.
TEST(TopologicalLevels, LevelsSortByPrecedenceAndCyclesComeLast) {
  PathDag dag;
  dag.precedence = {{"a", 3}, {"b", 1}, {"c", 2}, {"x", 5}, {"y", 4}};
  dag.parents = {{"x", {"y"}}, {"y", {"x"}}};
  using Levels = std::vector<Strings>;
  EXPECT_EQ(topological_levels({"a", "b", "c", "x", "y"}, dag), (Levels{{"b", "c", "a"}, {"y", "x"}}));
}

}  // namespace
}  // namespace kelm::merge::planning::dag
