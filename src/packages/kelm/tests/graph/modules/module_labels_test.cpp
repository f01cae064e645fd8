/*
 * Checks how symbols are grouped into modules by the references between them, and how the groups
 * are summed up in a report. Each node starts with its directory module, or with its own id if it
 * is defined nowhere, and then takes the label with the most weight among its neighbours. The
 * report needs those labels together with the graph, so propagation has to run first. Graphs are
 * written as short strings, which a helper parses.
 */
#include "kelm/graph/modules/module_labels.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelm/graph/modules/module_report_run.h"

namespace kelm::graph::modules {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using Labels = std::map<std::string, std::string, std::less<>>;

// Nodes "name=module" (no "=": no definition), edges "from>to*count".
ModuleGraph graph_of(const std::vector<std::string>& nodes, const std::vector<std::string>& edges) {
  ModuleGraph graph;
  for (const auto& text : nodes) {
    const auto eq = text.find('=');
    // Without "=" the position is npos, and the substring is the whole text. Such a node gets no
    // module entry, which marks it as defined nowhere.
    const std::string node = text.substr(0, eq);
    graph.nodes.insert(node);
    if (eq != std::string::npos) graph.module_of[node] = text.substr(eq + 1);
  }
  for (const auto& text : edges) {
    const auto gt = text.find('>');
    const auto star = text.find('*');
    // Each edge text needs its count, because std::stoul throws when it finds no number. The ends
    // are not added as nodes, so a caller has to list them, and a repeated edge would overwrite
    // the earlier count.
    graph.edges[{text.substr(0, gt), text.substr(gt + 1, star - gt - 1)}] =
        static_cast<std::uint32_t>(std::stoul(text.substr(star + 1)));
  }
  return graph;
}

TEST(BuildModuleAdjacency, SymmetricWithBothDirectionsSummed) {
  const auto adjacency = build_module_adjacency(graph_of({"a", "b", "c"}, {"a>b*1", "b>a*2", "c>a*4"}));
  EXPECT_THAT(adjacency.nodes, ElementsAre("a", "b", "c"));
  // The numbers are positions in the sorted node list. The edges a>b*1 and b>a*2 become one link
  // of weight 3, seen from both ends; c>a*4 also shows up at a, although a does not refer to c.
  EXPECT_THAT(adjacency.neighbours, ElementsAre(ElementsAre(Pair(1u, 3u), Pair(2u, 4u)), ElementsAre(Pair(0u, 3u)),
                                                ElementsAre(Pair(0u, 4u))));
}

TEST(PropagateModuleLabels, EdgeCases) {
  struct Case {
    std::string name;
    ModuleGraph graph;
    std::uint32_t passes;
    Labels labels;
    // Counts passes that changed at least one label; the last pass, which finds nothing to change,
    // is not included.
    std::uint32_t passes_with_changes;
  };
  // Nodes are visited in sorted order and changes apply at once. In the chain a=d, b=c, c=b, d=a,
  // node a takes c, b sees c and b and keeps b, c sees b and a and takes a, and d keeps a. In the
  // case of the heavier vote, a gets 1 for alpha and 2 for beta, takes beta, and b follows in the
  // same pass.
  const std::vector<Case> cases = {
      {"without references every node keeps its directory module",
       graph_of({"a=events", "b=events", "c=common/ideas"}, {}), 20,
       {{"a", "events"}, {"b", "events"}, {"c", "common/ideas"}}, 0},
      {"a symbol defined nowhere starts with its own node id", graph_of({"a=events", "z:gone"}, {"a>z:gone*1"}), 0,
       {{"a", "events"}, {"z:gone", "z:gone"}}, 0},
      {"with 0 passes the directory modules stay", graph_of({"a=p", "b=q"}, {"a>b*5"}), 0, {{"a", "p"}, {"b", "q"}}, 0},
      {"equal votes go to the smaller label", graph_of({"a=mid", "b=zeta", "c=alpha"}, {"a>b*1", "a>c*1"}), 20,
       {{"a", "alpha"}, {"b", "alpha"}, {"c", "alpha"}}, 1},
      {"the heavier vote beats the smaller label", graph_of({"a=mid", "b=alpha", "c=beta"}, {"a>b*1", "c>a*2"}), 1,
       {{"a", "beta"}, {"b", "beta"}, {"c", "beta"}}, 1},
      // Read at the pass's start, b would see p and r and take p.
      {"later nodes of a pass see the new label", graph_of({"a=p", "b=q", "c=r"}, {"a>b*1", "b>c*1"}), 1,
       {{"a", "q"}, {"b", "q"}, {"c", "q"}}, 1},
      {"the node's own label has no vote", graph_of({"a=own", "b=x", "c=own"}, {"a>b*1"}), 20,
       {{"a", "x"}, {"b", "x"}, {"c", "own"}}, 1},
      // A chain flips one node further each pass; the cap stops it.
      {"the number of passes caps the work",
       graph_of({"a=d", "b=c", "c=b", "d=a"}, {"a>b*1", "b>c*1", "c>d*1"}), 1,
       {{"a", "c"}, {"b", "b"}, {"c", "a"}, {"d", "a"}}, 1},
      {"an empty graph", graph_of({}, {}), 20, {}, 0},
  };
  for (const auto& c : cases) {
    const auto labels = propagate_module_labels(c.graph, c.passes);
    EXPECT_EQ(labels.of_node, c.labels) << c.name;
    EXPECT_EQ(labels.passes_with_changes, c.passes_with_changes) << c.name;
  }
}

TEST(AssembleModuleReport, SizesSharesAndCollisions) {
  // Node d has no module, so its own id becomes a module of size 1. That makes three modules for
  // four nodes.
  ModuleGraph graph = graph_of({"a=events", "b=events", "c=common/ideas", "d"}, {});
  graph.mods_of = {{"a", {"__base__", "m1"}}, {"b", {"m1"}}, {"c", {"m1", "m2"}}};
  const auto report = assemble_module_report(graph, propagate_module_labels(graph, 20));
  EXPECT_EQ(report.module_count, 3u);
  EXPECT_EQ(report.node_count, 4u);
  EXPECT_THAT(report.module_sizes, ElementsAre(Pair("common/ideas", 1u), Pair("d", 1u), Pair("events", 2u)));
  ASSERT_EQ(report.mods.size(), 3u);
  EXPECT_EQ(report.mods[0], (report::ModuleReportMod{"__base__", 1, {{"events", 1}}, 1.0}));
  EXPECT_EQ(report.mods[1].mod_id, "m1");
  EXPECT_EQ(report.mods[1].touched_nodes, 3u);
  // Mod m1 touches a, b and c, and two of these lie in events, hence 2/3.
  EXPECT_DOUBLE_EQ(report.mods[1].top_module_share, 2.0 / 3.0);
  EXPECT_EQ(report.mods[2], (report::ModuleReportMod{"m2", 1, {{"common/ideas", 1}}, 1.0}));
  // A node counts as a collision once two mods define it: c for m1 and m2, a for the base game and
  // m1. Node b belongs to m1 alone and adds nothing.
  EXPECT_THAT(report.collision_hotspots,
              ElementsAre(report::CollisionHotspot{"common/ideas", 1, {"m1", "m2"}},
                          report::CollisionHotspot{"events", 1, {"__base__", "m1"}}));
  EXPECT_TRUE(report.merge_trace_edges.empty());
}

TEST(AssembleModuleReport, AModWithoutLabelledNodesIsLeftOut) {
  ModuleGraph graph = graph_of({"a=events"}, {});
  // The id "ghost" is not among the nodes and so gets no label. Its two mods must then appear
  // neither in the mod list nor as a collision.
  graph.mods_of = {{"a", {"m1"}}, {"ghost", {"m2", "m3"}}};
  const auto report = assemble_module_report(graph, propagate_module_labels(graph, 20));
  ASSERT_EQ(report.mods.size(), 1u);
  EXPECT_EQ(report.mods[0].mod_id, "m1");
  EXPECT_TRUE(report.collision_hotspots.empty());
}

}  // namespace
}  // namespace kelm::graph::modules
