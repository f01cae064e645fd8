#pragma once
// The cuts of the runtime graphs that the graph export writes: a call graph around seed nodes,
// a mod's neighbourhood in the dependency graph, a mod's share of the definition dependencies,
// and the call-graph component of a root definition. Every cut keeps the graph's own order.

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kelm/graph/export/graph_export_options.h"
#include "kelm/graph/export/runtime_graphs.h"

namespace kelm::graph::export_ {

using NodeIdSet = std::unordered_set<std::string>;

// Each node's position and the positions of the edges touching it, in the graph's order: built
// once per run, so that a cut visits only the nodes and edges it reaches, not the whole graph
// per seed or per mod.
class CallGraphIndex {
 public:
  explicit CallGraphIndex(const CallGraph& graph);
  const std::vector<std::size_t>& edges_of(const std::string& id) const;
  std::optional<std::size_t> position_of(const std::string& id) const;

 private:
  std::unordered_map<std::string, std::vector<std::size_t>> edges_;
  std::unordered_map<std::string, std::size_t> positions_;
};

// The seeds widened once along every edge touching a seed; the nodes in that set and the edges
// with both ends in it.
CallGraph call_subgraph(const CallGraph& graph, const CallGraphIndex& index, const NodeIdSet& seeds);

// `id` and the other end of every edge touching it; the nodes and edges within that set.
ModDependencyGraph root_neighbourhood(const ModDependencyGraph& graph, const std::string& id);

// The edges from `mod_id` or to a definition of `mod_id`, the mod's own nodes and the targets of
// those edges.
DefinitionDependencyGraph mod_subgraph(const DefinitionDependencyGraph& graph, const std::string& mod_id);

// The nodes of the root's kind whose name is the root name or ends in "::" and the root name.
NodeIdSet matching_root_nodes(const CallGraph& graph, const GraphRoot& root);

// Every node reachable from the seeds along edges of any kind, in either direction.
NodeIdSet call_component(const CallGraph& graph, const CallGraphIndex& index, const NodeIdSet& seeds);

}  // namespace kelm::graph::export_
