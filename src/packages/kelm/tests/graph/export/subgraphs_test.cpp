/*
 * Checks how call, mod and definition graphs are cut down to the part around a chosen root, and
 * how ids become file and directory names. The call graph tests share one small sample graph,
 * built fresh in each test, and index it before asking for a cut or a component. Results are
 * flattened to plain strings such as "p>q", so that a comparison covers content and, where the
 * order is part of the contract, order too. The remaining tests build their own graphs by hand and
 * check unknown roots or names as well as known ones.
 */
#include "kelm/graph/export/subgraphs.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelm/graph/export/graph_export_run.h"

namespace kelm::graph::export_ {
namespace {

using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;

// The id and the name are separate so that a test can hold several nodes that share a name. Mod,
// path and position are the same for each node, as these tests do not look at them.
CallGraphNode def(std::string id, std::string name, std::string kind = "scripted_effect") {
  return {std::move(id), CallNodeKind::Definition, std::move(kind), std::move(name), "m", "p.txt", 1, 1};
}

CallGraphEdge calls(std::string from, std::string to) {
  return {CallEdgeKind::Calls, std::move(from), std::move(to), std::nullopt, std::nullopt, {}};
}

// p → q, q → r, s → q, t → u (a separate component), and a file node f calling p.
CallGraph sample_calls() {
  CallGraph graph;
  // The file node is appended last although its edge comes first below, so node order and edge
  // order differ and neither can be derived from the other.
  graph.nodes = {def("p", "p"), def("q", "q"), def("r", "r"), def("s", "s"), def("t", "t"), def("u", "u")};
  graph.nodes.push_back({"f", CallNodeKind::File, std::nullopt, std::nullopt, "m", "f.txt", std::nullopt, std::nullopt});
  graph.edges = {calls("f", "p"), calls("p", "q"), calls("q", "r"), calls("s", "q"), calls("t", "u")};
  return graph;
}

// Keeps the order of the graph's own list, which lets a caller check order as well as content.
std::vector<std::string> ids(const CallGraph& graph) {
  std::vector<std::string> out;
  for (const auto& n : graph.nodes) out.push_back(n.id);
  return out;
}

std::vector<std::string> edges(const CallGraph& graph) {
  std::vector<std::string> out;
  for (const auto& e : graph.edges) out.push_back(e.from + ">" + e.to);
  return out;
}

TEST(CallSubgraph, WidensOnceAndKeepsGraphOrder) {
  struct Case {
    std::string name;
    NodeIdSet seeds;
    std::vector<std::string> nodes;
    std::vector<std::string> edges;
  };
  // From seed p, the callee q and the caller f come in, but r is two steps away and stays out. The
  // edge s>q then goes too, because s was not kept. From seed q, the nodes p, r and s come in, f
  // does not, and f>p is dropped.
  const std::vector<Case> cases = {
      {"one seed: its neighbours, not theirs", {"p"}, {"p", "q", "f"}, {"f>p", "p>q"}},
      {"edges between two neighbours stay", {"q"}, {"p", "q", "r", "s"}, {"p>q", "q>r", "s>q"}},
      {"a seed without edges keeps itself", {"u"}, {"t", "u"}, {"t>u"}},
      {"no seed, nothing", {}, {}, {}},
      {"an unknown seed keeps no node", {"zz"}, {}, {}},
  };
  const auto graph = sample_calls();
  const CallGraphIndex index(graph);
  for (const auto& c : cases) {
    const auto cut = call_subgraph(graph, index, c.seeds);
    // The node lists in the cases may be written in any order, such as p, q, f, since this copy is
    // sorted before the comparison. The edge lists are compared as written and must already follow
    // the graph.
    auto expected_nodes = c.nodes;
    // Graph order: the nodes as the graph lists them.
    std::ranges::sort(expected_nodes, [&](const std::string& a, const std::string& b) {
      // An id that the graph lacks gets the position past the last node and would sort to the end.
      auto pos = [&](const std::string& id) {
        return std::ranges::find_if(graph.nodes, [&](const auto& n) { return n.id == id; }) - graph.nodes.begin();
      };
      return pos(a) < pos(b);
    });
    EXPECT_THAT(ids(cut), ElementsAreArray(expected_nodes)) << c.name;
    EXPECT_THAT(edges(cut), ElementsAreArray(c.edges)) << c.name;
  }
}

// Unlike the one-step cut above, the walk goes on until no new node turns up, and the result is
// compared without regard to order.
TEST(CallComponent, FollowsEdgesBothWays) {
  const auto graph = sample_calls();
  const CallGraphIndex index(graph);
  // r calls nothing, but q calls r, and s calls q: the tree of r reaches all of them.
  EXPECT_THAT(call_component(graph, index, {"r"}), UnorderedElementsAreArray({"f", "p", "q", "r", "s"}));
  // Nothing leaves u, so t is found by going against the edge t>u.
  EXPECT_THAT(call_component(graph, index, {"u"}), UnorderedElementsAreArray({"t", "u"}));
  EXPECT_TRUE(call_component(graph, index, {}).empty());
}

// The kind must match, and the name must equal the root or end in it after "::". So "x::y::foo"
// counts, while "foox" and "foo::bar" do not.
TEST(MatchingRootNodes, NameOrLastPathSegment) {
  CallGraph graph;
  graph.nodes = {def("1", "foo"), def("2", "x::y::foo"), def("3", "foox"), def("4", "foo::bar"),
                 def("5", "foo", "event")};
  // The path of this file node is "foo", but it has neither kind nor name, so it must not match.
  graph.nodes.push_back({"file", CallNodeKind::File, std::nullopt, std::nullopt, "m", "foo", std::nullopt, std::nullopt});
  // A symbol that is called but not defined is still a valid root: its kind fits and the last
  // segment of "a::foo" is foo.
  graph.nodes.push_back({"unresolved:scripted_effect:a::foo", CallNodeKind::Unresolved, "scripted_effect", "a::foo",
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  EXPECT_THAT(matching_root_nodes(graph, {SymbolKind::ScriptedEffect, "foo"}),
              UnorderedElementsAreArray({"1", "2", "unresolved:scripted_effect:a::foo"}));
  EXPECT_THAT(matching_root_nodes(graph, {SymbolKind::Event, "foo"}), UnorderedElementsAreArray({"5"}));
  EXPECT_TRUE(matching_root_nodes(graph, {SymbolKind::ScriptedEffect, "nothing"}).empty());
}

TEST(RootNeighbourhood, TheModAndItsDirectPeers) {
  ModDependencyGraph graph;
  graph.nodes = {{"__game__eu4", ModNodeKind::BaseGame, "base-game", "__game__eu4"},
                 {"a", ModNodeKind::Mod, "A", "a"},
                 {"b", ModNodeKind::Mod, "B", "b"},
                 {"c", ModNodeKind::Mod, "C", "c"}};
  const std::string d(kDeclaresDependency);
  graph.edges = {{"a", "b", d, DependencyMatchKind::ModId}, {"b", "c", d, DependencyMatchKind::ModId}};
  // Nodes come first and edges after them in one list, so a single comparison checks both and
  // their order.
  auto names = [](const ModDependencyGraph& g) {
    std::vector<std::string> out;
    for (const auto& n : g.nodes) out.push_back(n.id);
    for (const auto& e : g.edges) out.push_back(e.from + ">" + e.to);
    return out;
  };
  // The edges form the chain a>b>c. From a, c is two steps away and b>c is dropped with it; from
  // b, both neighbours are one step away, whichever way the edge points.
  EXPECT_THAT(names(root_neighbourhood(graph, "a")), ElementsAreArray({"a", "b", "a>b"}));
  EXPECT_THAT(names(root_neighbourhood(graph, "b")), ElementsAreArray({"a", "b", "c", "a>b", "b>c"}));
  // A root without edges still yields itself, whereas an id that is not in the graph yields an
  // empty result.
  EXPECT_THAT(names(root_neighbourhood(graph, "__game__eu4")), ElementsAreArray({"__game__eu4"}));
  EXPECT_TRUE(names(root_neighbourhood(graph, "gone")).empty());
}

TEST(ModSubgraph, OutgoingAndIncomingEdgesOfTheMod) {
  DefinitionDependencyGraph graph;
  graph.nodes = {{"a:event:a.1", "a", "event", "a.1", "events/a.txt", 1},
                 {"b:scripted_effect:fx", "b", "scripted_effect", "fx", "common/b.txt", 1},
                 {"c:scripted_effect:cx", "c", "scripted_effect", "cx", "common/c.txt", 1}};
  // The first edge leaves a and the second arrives at a, so both are kept in this order. The third
  // runs from b to c and does not touch a, which also keeps the node cx out.
  graph.edges = {{"a", "b:scripted_effect:fx", "b", "scripted_effect", "fx", {}},
                 {"c", "a:event:a.1", "a", "event", "a.1", {}},
                 {"b", "c:scripted_effect:cx", "c", "scripted_effect", "cx", {}}};
  const auto a = mod_subgraph(graph, "a");
  // The sizes are asserted first because indexing past the end of a vector is undefined behaviour.
  ASSERT_EQ(a.edges.size(), 2u);
  EXPECT_EQ(a.edges[0].to_node_id, "b:scripted_effect:fx");
  EXPECT_EQ(a.edges[1].from_mod_id, "c");
  ASSERT_EQ(a.nodes.size(), 2u);
  EXPECT_EQ(a.nodes[0].id, "a:event:a.1");
  EXPECT_EQ(a.nodes[1].id, "b:scripted_effect:fx");
  EXPECT_TRUE(mod_subgraph(graph, "__game__eu4").nodes.empty());
}

TEST(GraphExportNames, ModDirectoriesAndTreeStems) {
  // Separators, colons and control characters become %XX, while spaces and longer runs of dots
  // stay. Dots are encoded when they are the whole name, as in "..", but not inside "a/../b". A
  // percent sign alone stays, as in "50%", but turns into %25 once another character has to be
  // encoded. The string with the NUL needs its explicit length 3, or it would end after "n".
  const std::vector<std::pair<std::string, std::string>> dirs = {
      {"1234567", "1234567"}, {"my mod", "my mod"},  {"..", "%2E%2E"},   {".", "%2E"},
      {"a/../b", "a%2F..%2Fb"}, {"c:\\x", "c%3A%5Cx"}, {"50%", "50%"},      {"a%/b", "a%25%2Fb"},
      {std::string("n\0l", 3), "n%00l"}, {"...", "..."},
  };
  for (const auto& [id, dir] : dirs) EXPECT_EQ(mod_directory_name(id), dir) << id;
  EXPECT_EQ(tree_file_stem({SymbolKind::ScriptedEffect, "a b/c"}), "scripted_effect-a_b_c");
  EXPECT_EQ(tree_file_stem({SymbolKind::Event, "x.1"}), "event-x_1");
  // The é takes two bytes but gives one underscore, and the exclamation mark gives the second.
  // Replacing byte by byte would give three.
  EXPECT_EQ(tree_file_stem({SymbolKind::Decision, "caf\xc3\xa9!"}), "decision-caf__");
}

}  // namespace
}  // namespace kelm::graph::export_
