/*
 * Checks how the call graph, the mod dependency graph and the definition dependency graph are
 * built from a playset. The call graph tests bind small in-memory mods and compare nodes and edges
 * as short texts. The mod dependency tests write a project with descriptor files to a temporary
 * directory, which the builder resolves by itself. The definition dependency tests skip binding
 * and fill the runtime state by hand. Expected lists are given in exact order, so the sorting of
 * nodes, edges and sites is part of what is tested.
 */
#include "kelm/graph/export/runtime_graphs.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "check/inventory_fixture.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::graph::export_ {
namespace {

using check::runtime::RuntimeOverlapState;
using testing::FixtureFiles;
using testing::FixtureMod;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The base game appears in the graphs as a contributor with this id, next to the ids of the mods.
constexpr const char* kBase = "__game__eu4";

// Binds the given files; without a base the playset has no base game. A fatal assertion cannot be
// used in a function that returns a value, so a failed binding is recorded and an empty state
// returned, and the caller's comparisons fail in turn. The state is moved out and used after the
// fixture is gone.
RuntimeOverlapState bound(const std::optional<FixtureFiles>& base, const std::vector<FixtureMod>& mods) {
  testing::InventoryFixture fixture;
  auto state = check::runtime::binding::bind_runtime(fixture.build(base, mods));
  EXPECT_TRUE(state.has_value()) << state.error();
  return state ? std::move(*state) : RuntimeOverlapState{};
}

// "kind from->to", then the flags when present and the number of callsites.
std::string edge_text(const CallGraphEdge& edge) {
  // For example "calls def:1->def:2 declared=true mod_id x1". Absent flags add nothing, so a call
  // within one mod reads "calls def:0->def:1 x2".
  std::string text = fmt::format("{} {}->{}", call_edge_kind_text(edge.kind), edge.from, edge.to);
  if (edge.declared_dependency) text += fmt::format(" declared={}", *edge.declared_dependency);
  if (edge.dependency_match_kind) text += fmt::format(" {}", dependency_match_kind_text(*edge.dependency_match_kind));
  return text + fmt::format(" x{}", edge.callsites.size());
}

// Keeps the order of the graph, so that the comparisons check the order of the edges too.
std::vector<std::string> edge_texts(const CallGraph& graph) {
  std::vector<std::string> out;
  for (const auto& edge : graph.edges) out.push_back(edge_text(edge));
  return out;
}

std::vector<std::string> node_texts(const CallGraph& graph) {
  std::vector<std::string> out;
  for (const auto& node : graph.nodes) out.push_back(fmt::format("{} {}", node.id, call_node_kind_text(node.kind)));
  return out;
}

// Each caller lives in a file of its own: a file's definitions share its root scope, and a call
// is attributed to the largest definition id recorded there.
TEST(CallGraph, EdgesByCase) {
  struct Case {
    std::string name;
    std::optional<FixtureFiles> base;
    std::vector<FixtureMod> mods;
    std::vector<std::string> nodes;
    std::vector<std::string> edges;
  };
  // The expected def numbers count the definitions with the base game first and then the mods in
  // the order listed. In the case of the crossing calls base_fx is def:0, a_fx def:1, b_fx def:2
  // and c_fx def:3. A call into another contributor also gets a hint edge with the same flags.
  // Calls into the base game count as declared although a lists no such dependency, and their
  // match kind is none.
  const std::vector<Case> cases = {
      {"a call outside any definition has a file caller",
       std::nullopt,
       {{"a",
         {{"common/on_actions/a.txt", "on_startup = { a_fx = { x = 1 } }"},
          {"common/scripted_effects/a.txt", "a_fx = { }"}}}},
       {"def:0 definition", "file:a:common/on_actions/a.txt file"},
       {"calls file:a:common/on_actions/a.txt->def:0 x1"}},
      {"two calls within one mod share one edge without flags or hint",
       std::nullopt,
       {{"a",
         {{"common/scripted_effects/a.txt", "a_fx = { own_fx = { x = 1 } own_fx = { x = 2 } }"},
          {"common/scripted_effects/own.txt", "own_fx = { }"}}}},
       {"def:0 definition", "def:1 definition"},
       {"calls def:0->def:1 x2"}},
      {"crossing calls: declared by id, undeclared, into the base game",
       FixtureFiles{{"common/scripted_effects/base.txt", "base_fx = { }"}},
       {{"a",
         {{"common/scripted_effects/a.txt", "a_fx = { b_fx = { x = 1 } c_fx = { x = 1 } base_fx = { x = 1 } }"}},
         std::nullopt,
         {"b"}},
        {"b", {{"common/scripted_effects/b.txt", "b_fx = { }"}}},
        {"c", {{"common/scripted_effects/c.txt", "c_fx = { }"}}}},
       {"def:0 definition", "def:1 definition", "def:2 definition", "def:3 definition"},
       {"calls def:1->def:0 declared=true none x1", "calls def:1->def:2 declared=true mod_id x1",
        "calls def:1->def:3 declared=false none x1", "declared_dependency_hint def:1->def:0 declared=true none x1",
        "declared_dependency_hint def:1->def:2 declared=true mod_id x1",
        "declared_dependency_hint def:1->def:3 declared=false none x1"}},
      {"a dependency declared by descriptor name",
       std::nullopt,
       {{"a", {{"common/scripted_effects/a.txt", "a_fx = { c_fx = { x = 1 } }"}}, std::nullopt, {"Gamma"}},
        {"c", {{"common/scripted_effects/c.txt", "c_fx = { }"}}, std::nullopt, {}, "Gamma"}},
       {"def:0 definition", "def:1 definition"},
       {"calls def:0->def:1 declared=true descriptor_name x1",
        "declared_dependency_hint def:0->def:1 declared=true descriptor_name x1"}},
      {"unresolved references to one name share a node",
       std::nullopt,
       {{"a",
         {{"common/scripted_effects/a.txt", "a_fx = { gone_fx = { x = 1 } }"},
          {"events/a.txt", "namespace = a\ncountry_event = { id = a.1 immediate = { gone_fx = { x = 2 } } }"}}}},
       {"def:0 definition", "def:1 definition", "unresolved:scripted_effect:gone_fx unresolved"},
       {"unresolved_call def:0->unresolved:scripted_effect:gone_fx x1",
        "unresolved_call def:1->unresolved:scripted_effect:gone_fx x1"}},
      {"three definitions of one effect: two overrides into the winner, none for a single one",
       FixtureFiles{{"common/scripted_effects/base.txt", "dup_fx = { }"}},
       {{"b", {{"common/scripted_effects/b.txt", "dup_fx = { }"}}},
        {"c", {{"common/scripted_effects/c.txt", "dup_fx = { }"}, {"common/scripted_effects/o.txt", "one_fx = { }"}}}},
       {"def:0 definition", "def:1 discardable_definition", "def:2 discardable_definition", "def:3 definition"},
       {"overrides def:0->def:2 x0", "overrides def:1->def:2 x0"}},
  };
  for (const auto& c : cases) {
    // Puts the name of the case into each failure message, as both comparisons below look alike
    // for every case.
    SCOPED_TRACE(c.name);
    const auto graph = build_call_graph(bound(c.base, c.mods));
    EXPECT_THAT(node_texts(graph), ElementsAreArray(c.nodes));
    EXPECT_THAT(edge_texts(graph), ElementsAreArray(c.edges));
  }
}

TEST(CallGraph, NodeAndCallsiteFields) {
  const auto graph = build_call_graph(bound(
      std::nullopt, {{"a",
                      {{"common/on_actions/a.txt", "on_startup = {\n  country_event = { id = a.1 }\n}"},
                       {"events/a.txt", "namespace = a\ncountry_event = { id = a.1 }"}}}}));
  ASSERT_EQ(graph.nodes.size(), 2u);
  EXPECT_EQ(graph.nodes[0], (CallGraphNode{"def:0", CallNodeKind::Definition, "event", "a.1", "a", "events/a.txt", 2,
                                           17}));
  EXPECT_EQ(graph.nodes[1], (CallGraphNode{"file:a:common/on_actions/a.txt", CallNodeKind::File, std::nullopt,
                                           std::nullopt, "a", "common/on_actions/a.txt", std::nullopt, std::nullopt}));
  ASSERT_EQ(graph.edges.size(), 1u);
  EXPECT_THAT(graph.edges[0].callsites,
              ElementsAre(CallSite{"common/on_actions/a.txt", 2, 3, "event", "a.1", "a"}));
}

TEST(CallGraph, OverlapClassGivesTheNodeKind) {
  // One definition, so its id is 0 and the graph has a single node. The statuses are set by hand
  // below, which spares a playset for each class of overlap.
  auto state = bound(std::nullopt, {{"a", {{"common/scripted_effects/a.txt", "a_fx = { }"}}}});
  // A definition without a status is treated like one with status 0: both give a plain definition.
  const std::vector<std::pair<std::optional<check::runtime::OverlapStatus>, CallNodeKind>> cases = {
      {std::nullopt, CallNodeKind::Definition},
      {0, CallNodeKind::Definition},
      {1, CallNodeKind::DiscardableDefinition},
      {2, CallNodeKind::MergeCandidateDefinition},
      {3, CallNodeKind::OvershadowConflictDefinition},
  };
  for (const auto& [status, kind] : cases) {
    // The state is reused from case to case, so the status of the previous one has to go;
    // otherwise the case without a status would not test anything.
    state.overlap_statuses.clear();
    if (status) state.overlap_statuses[0] = *status;
    const auto graph = build_call_graph(state);
    ASSERT_EQ(graph.nodes.size(), 1u);
    // A missing status shows as -1 in the failure message, apart from the real values 0 to 3.
    EXPECT_EQ(graph.nodes[0].kind, kind) << (status ? int(*status) : -1);
  }
}

// Edges are merged when kind, start and end agree. The second call has the same key but other
// flags, which are ignored, while its callsite is added.
TEST(CallGraph, AddCallEdgeKeepsTheFirstFlagsAndEveryCallsite) {
  CallEdgeMap edges;
  const CallSite first{"a.txt", 1, 1, "scripted_effect", "fx", "a"};
  // Equal to the first site on purpose: the edge must hold both, so callsites are not deduplicated
  // here.
  const CallSite second{"a.txt", 1, 1, "scripted_effect", "fx", "a"};
  add_call_edge(edges, CallEdgeKind::Calls, "def:1", "def:2", true, DependencyMatchKind::ModId, first);
  add_call_edge(edges, CallEdgeKind::Calls, "def:1", "def:2", false, DependencyMatchKind::None, second);
  add_call_edge(edges, CallEdgeKind::Calls, "def:1", "def:10", std::nullopt, std::nullopt, first);
  ASSERT_EQ(edges.size(), 2u);
  // Keys order by bytes: "def:10" before "def:2".
  EXPECT_EQ(edges.begin()->second.to, "def:10");
  // The key is the kind, the start and the end; flags take no part in it.
  const auto& shared = edges.at({CallEdgeKind::Calls, "def:1", "def:2"});
  EXPECT_EQ(shared.declared_dependency, true);
  EXPECT_EQ(shared.dependency_match_kind, DependencyMatchKind::ModId);
  EXPECT_THAT(shared.callsites, ElementsAre(first, second));
}

// A playset project beside its mod folders; the graph resolves it itself.
class ModDependencyGraphTest : public ::testing::Test {
 protected:
  // The cache and data roots point into the temporary directory, so no base game data installed on
  // the machine is found there.
  void SetUp() override {
    env_.set("KELM_CACHE_ROOT", (dir_.path() / "cache").string());
    env_.set("KELM_DATA_DIR", (dir_.path() / "data").string());
  }

  // An empty descriptor text leaves the mod without a descriptor file.
  void mod(const std::string& id, const std::string& descriptor, bool enabled = true) {
    // The folder is created all the same, because the project entry below names it as the mod's
    // path.
    if (descriptor.empty()) std::filesystem::create_directories(dir_.path() / id);
    else dir_.write(id + "/descriptor.mod", descriptor);
    // Entries pile up in the order of the calls. The path equals the id and is relative, as the
    // mod folders lie beside kelm.toml, and fmt prints a bool as true or false, which is also its
    // TOML spelling.
    project_ += fmt::format("\n[[project.mods]]\npath = \"{}\"\nid = \"{}\"\nenabled = {}\n", id, id, enabled);
  }

  // Writes the project file at the moment of the call, so the mods have to be added before. It can
  // be called again and then replaces the file.
  input::request::InputRequest request() {
    const auto path = dir_.write("kelm.toml", "[project]\ngame = \"eu4\"\n" + project_);
    return input::request::InputRequest(input::request::InputSource::from_path(path), {});
  }

  testing::TempDir dir_;
  testing::ScopedEnv env_;
  std::string project_;
};

TEST_F(ModDependencyGraphTest, DependenciesByIdByNameAndMissing) {
  // "b" is both the id of one mod and the descriptor name of c, and the id wins, so no edge leads
  // to c. "Beta", listed twice, gives one edge. The disabled mod is found neither by its id nor by
  // its name, so "off" and "Off" become two missing nodes, distinct by case.
  mod("a", "name = \"Alpha\"\ndependencies = { \"b\" \"Beta\" \"Beta\" \"nowhere\" \"off\" \"Off\" }\n");
  mod("b", "name = \"Beta\"\ndependencies = { \"Alpha\" \"a\" }\n");
  mod("c", "name = \"b\"\n");  // a descriptor name equal to another mod's id
  mod("off", "name = \"Off\"\n", false);
  // Without a descriptor the node takes the mod's id as its name.
  mod("d", "");
  const auto graph = build_mod_dependency_graph(request(), RuntimeOverlapState{});

  EXPECT_THAT(graph.nodes,
              ElementsAre(ModGraphNode{"a", ModNodeKind::Mod, "Alpha", "a"},
                          ModGraphNode{"b", ModNodeKind::Mod, "Beta", "b"},
                          ModGraphNode{"c", ModNodeKind::Mod, "b", "c"}, ModGraphNode{"d", ModNodeKind::Mod, "d", "d"},
                          ModGraphNode{"missing:Off", ModNodeKind::MissingDependency, "Off", std::nullopt},
                          ModGraphNode{"missing:nowhere", ModNodeKind::MissingDependency, "nowhere", std::nullopt},
                          ModGraphNode{"missing:off", ModNodeKind::MissingDependency, "off", std::nullopt}));
  const std::string declares(kDeclaresDependency);
  // Two edges may join the same pair if their match kinds differ. The one by id comes first,
  // although b lists "Alpha" before "a". Capitals sort before small letters, hence "missing:Off"
  // before "missing:nowhere".
  EXPECT_THAT(graph.edges, ElementsAre(ModGraphEdge{"a", "b", declares, DependencyMatchKind::ModId},
                                       ModGraphEdge{"a", "b", declares, DependencyMatchKind::DescriptorName},
                                       ModGraphEdge{"a", "missing:Off", declares, std::nullopt},
                                       ModGraphEdge{"a", "missing:nowhere", declares, std::nullopt},
                                       ModGraphEdge{"a", "missing:off", declares, std::nullopt},
                                       ModGraphEdge{"b", "a", declares, DependencyMatchKind::ModId},
                                       ModGraphEdge{"b", "a", declares, DependencyMatchKind::DescriptorName}));
}

TEST_F(ModDependencyGraphTest, BaseGameNodeOnlyWhenLoaded) {
  mod("a", "name = \"Alpha\"\n");
  // An empty state names no base contributor, so the mods are resolved without a base game and no
  // node is added for it.
  EXPECT_THAT(build_mod_dependency_graph(request(), RuntimeOverlapState{}).nodes,
              ElementsAre(ModGraphNode{"a", ModNodeKind::Mod, "Alpha", "a"}));

  // With the base game asked for and no base data installed, the second resolution fails and
  // the graph keeps the base node alone.
  RuntimeOverlapState with_base;
  with_base.base_contributor = kBase;
  const auto graph = build_mod_dependency_graph(request(), with_base);
  // Mod a is missing as well: its node would come from the resolution that failed. The failure
  // does not reach the caller as an error.
  EXPECT_THAT(graph.nodes, ElementsAre(ModGraphNode{kBase, ModNodeKind::BaseGame, "base-game", kBase}));
  EXPECT_TRUE(graph.edges.empty());
}

// A hand-made state: definition-dependency edges read only the index, the winners and the
// analysed mods.
class DefinitionDependencyGraphTest : public ::testing::Test {
 protected:
  // The numbers behind the definitions are their positions in the index. No winners are entered
  // here; the test that needs one adds it.
  void SetUp() override {
    definition(SymbolKind::ScriptedEffect, "a_fx", "a");       // 0
    definition(SymbolKind::ScriptedEffect, "b_fx", "b");       // 1
    definition(SymbolKind::Event, "b.1", "b");                 // 2
    definition(SymbolKind::ScriptedEffect, "base_fx", kBase);  // 3
    reference("a", SymbolKind::ScriptedEffect, "a_fx", "a.txt", 1, 1);  // same mod
    // This site is entered twice, and the one in a.txt between the two. The edge must end up with
    // two sites, a.txt before x.txt, so they are sorted and duplicates dropped.
    reference("a", SymbolKind::ScriptedEffect, "b_fx", "x.txt", 5, 9);
    reference("a", SymbolKind::ScriptedEffect, "b_fx", "a.txt", 7, 1);
    reference("a", SymbolKind::ScriptedEffect, "b_fx", "x.txt", 5, 9);
    reference("a", SymbolKind::Event, "b.1", "e.txt", 3, 2);
    reference("a", SymbolKind::ScriptedEffect, "base_fx", "a.txt", 2, 1);  // into the base game
    reference(kBase, SymbolKind::ScriptedEffect, "b_fx", "g.txt", 1, 1);   // from the base game
    reference("a", SymbolKind::ScriptedEffect, "gone_fx", "a.txt", 3, 1);  // no definition
    // The base game is not among the analysed mods, so the references into it and out of it must
    // not give edges, although base_fx and b_fx are both defined.
    state_.contributors = {"a", "b"};
  }

  void definition(SymbolKind kind, const std::string& name, const std::string& mod) {
    model::semantic::SymbolDefinition d;
    // An event carries its text in the id member and the other kinds used here in name, so the
    // assignment below picks the member by kind.
    d.kind = kind;
    (kind == SymbolKind::Event ? d.id : d.name) = name;
    d.mod_id = mod;
    d.path = mod + "/defs.txt";
    d.line = state_.index.symbol_definitions.size() + 1;
    state_.index.symbol_definitions.push_back(std::move(d));
  }

  void reference(const std::string& mod, SymbolKind kind, const std::string& name, const std::string& path,
                 std::uint64_t line, std::uint64_t column) {
    // A reference uses name for events too, so the builder has to match "b.1" here with the id of
    // the event's definition.
    model::semantic::SymbolReference r;
    r.kind = kind;
    r.name = name;
    r.mod_id = mod;
    r.path = path;
    r.line = line;
    r.column = column;
    state_.index.symbol_references.push_back(std::move(r));
  }

  RuntimeOverlapState state_;
};

TEST_F(DefinitionDependencyGraphTest, EdgesBetweenAnalysedModsWithSortedSites) {
  // An empty set of kinds means no filter. The nodes are just the targets of edges: a_fx is
  // referenced from its own mod alone and does not appear, nor does base_fx.
  const auto graph = build_definition_dependency_graph(state_, {});
  EXPECT_THAT(graph.nodes,
              ElementsAre(DefinitionGraphNode{"b:event:b.1", "b", "event", "b.1", "b/defs.txt", 3},
                          DefinitionGraphNode{"b:scripted_effect:b_fx", "b", "scripted_effect", "b_fx",
                                              "b/defs.txt", 2}));
  EXPECT_THAT(graph.edges,
              ElementsAre(DefinitionGraphEdge{"a", "b:event:b.1", "b", "event", "b.1", {{"e.txt", 3, 2}}},
                          DefinitionGraphEdge{"a", "b:scripted_effect:b_fx", "b", "scripted_effect", "b_fx",
                                              {{"a.txt", 7, 1}, {"x.txt", 5, 9}}}));

  // With a filter the scripted effects vanish and the event edge alone remains.
  const auto events = build_definition_dependency_graph(state_, {SymbolKind::Event});
  ASSERT_EQ(events.edges.size(), 1u);
  EXPECT_EQ(events.edges[0].to_node_id, "b:event:b.1");
}

TEST_F(DefinitionDependencyGraphTest, TheLoadOrderWinnerIsTheTarget) {
  // Comes after the four definitions of SetUp, so its index is 4, the number entered as the winner
  // below.
  definition(SymbolKind::ScriptedEffect, "b_fx", "c");  // 4
  // The winner's mod must be among the analysed ones too, as targets outside them give no edge.
  state_.contributors.insert("c");
  state_.winners[{SymbolKind::ScriptedEffect, "b_fx"}] = 4;
  const auto graph = build_definition_dependency_graph(state_, {SymbolKind::ScriptedEffect});
  // The three references to b_fx now share one edge to c, and none is left to the definition in b.
  ASSERT_EQ(graph.edges.size(), 1u);
  EXPECT_EQ(graph.edges[0].to_node_id, "c:scripted_effect:b_fx");
}

TEST_F(DefinitionDependencyGraphTest, EmptyWithoutAnalysedMods) {
  // Definitions and references stay in the index, so the empty graph follows from the missing mods
  // alone.
  state_.contributors.clear();
  const auto graph = build_definition_dependency_graph(state_, {});
  EXPECT_TRUE(graph.nodes.empty());
  EXPECT_TRUE(graph.edges.empty());
}

}  // namespace
}  // namespace kelm::graph::export_
