/*
 * Cuts smaller graphs out of the full ones and finds the nodes a cut starts from. For call graphs
 * an index of positions by node id spares a scan of all edges for each id; the other two graphs
 * are scanned directly. Selected records are copied in the order of the source graph, so its
 * sorting carries over. An index holds positions, not records, and is valid only with the
 * unchanged graph it was built from.
 */
#include "kelm/graph/export/subgraphs.h"

#include <algorithm>
#include <deque>

namespace kelm::graph::export_ {

CallGraphIndex::CallGraphIndex(const CallGraph& graph) {
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) positions_.emplace(graph.nodes[i].id, i);
  for (std::size_t i = 0; i < graph.edges.size(); ++i) {
    const auto& edge = graph.edges[i];
    edges_[edge.from].push_back(i);
    // A self-call is listed once under its node, not twice.
    if (edge.to != edge.from) edges_[edge.to].push_back(i);
  }
}

const std::vector<std::size_t>& CallGraphIndex::edges_of(const std::string& id) const {
  // Gives ids without edges an empty list that outlives the call, since a reference is returned.
  static const std::vector<std::size_t> kNone;
  const auto found = edges_.find(id);
  return found == edges_.end() ? kNone : found->second;
}

std::optional<std::size_t> CallGraphIndex::position_of(const std::string& id) const {
  const auto found = positions_.find(id);
  if (found == positions_.end()) return std::nullopt;
  return found->second;
}

// Keeps the seeds, their direct neighbours and every edge between kept nodes. With a to b, a to c,
// b to c and c to d, the seed a keeps a, b and c with the first three edges; c to d goes because d
// is not kept.
CallGraph call_subgraph(const CallGraph& graph, const CallGraphIndex& index, const NodeIdSet& seeds) {
  NodeIdSet kept = seeds;
  // Walks the seeds and not the growing set, which limits the cut to one step.
  for (const auto& seed : seeds) {
    for (const auto i : index.edges_of(seed)) {
      kept.insert(graph.edges[i].from);
      kept.insert(graph.edges[i].to);
    }
  }
  // Positions in the graph, sorted, give the graph's order without scanning it.
  std::vector<std::size_t> nodes;
  std::vector<std::size_t> edges;
  for (const auto& id : kept) {
    // A seed that is not in the graph has no position and adds no node.
    if (const auto position = index.position_of(id)) nodes.push_back(*position);
    for (const auto i : index.edges_of(id)) {
      if (kept.contains(graph.edges[i].from) && kept.contains(graph.edges[i].to)) edges.push_back(i);
    }
  }
  std::ranges::sort(nodes);
  std::ranges::sort(edges);
  // An edge between two different kept nodes was collected from both ends. Removing the repeats
  // relies on the sort above.
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  CallGraph out;
  out.nodes.reserve(nodes.size());
  for (const auto i : nodes) out.nodes.push_back(graph.nodes[i]);
  out.edges.reserve(edges.size());
  for (const auto i : edges) out.edges.push_back(graph.edges[i]);
  return out;
}

// The same one-step cut for the mod graph, around a single id; an id that occurs nowhere gives an
// empty graph.
ModDependencyGraph root_neighbourhood(const ModDependencyGraph& graph, const std::string& id) {
  std::unordered_set<std::string_view> kept{id};
  for (const auto& edge : graph.edges) {
    if (edge.from == id || edge.to == id) {
      kept.insert(edge.from);
      kept.insert(edge.to);
    }
  }
  ModDependencyGraph out;
  for (const auto& node : graph.nodes) {
    if (kept.contains(node.id)) out.nodes.push_back(node);
  }
  for (const auto& edge : graph.edges) {
    if (kept.contains(edge.from) && kept.contains(edge.to)) out.edges.push_back(edge);
  }
  return out;
}

// Keeps edges that leave or enter the mod, their target definitions and all of the mod's own
// definitions, even those without an edge. An edge starts at a mod and not at a node, so its
// source adds no node.
DefinitionDependencyGraph mod_subgraph(const DefinitionDependencyGraph& graph, const std::string& mod_id) {
  DefinitionDependencyGraph out;
  std::unordered_set<std::string_view> kept;
  for (const auto& edge : graph.edges) {
    if (edge.from_mod_id == mod_id || edge.to_mod_ids == mod_id) {
      out.edges.push_back(edge);
      kept.insert(edge.to_node_id);
    }
  }
  for (const auto& node : graph.nodes) {
    if (node.mod_id == mod_id || kept.contains(node.id)) out.nodes.push_back(node);
  }
  return out;
}

NodeIdSet matching_root_nodes(const CallGraph& graph, const GraphRoot& root) {
  const std::string_view kind = model::semantic::symbol_kind_text(root.kind);
  NodeIdSet out;
  for (const auto& node : graph.nodes) {
    if (!node.symbol_kind || *node.symbol_kind != kind || !node.name) continue;
    const std::string_view name = *node.name;
    // Only the part after the last "::" counts as the short name: "a::b::c" matches the roots "c"
    // and "a::b::c", but not "b::c".
    const std::size_t sep = name.rfind("::");
    if (name == root.name || (sep != std::string_view::npos && name.substr(sep + 2) == root.name))
      out.insert(node.id);
  }
  return out;
}

// Breadth-first search that follows edges in both directions, so with a to b and c to b, starting
// at a also reaches c.
NodeIdSet call_component(const CallGraph& graph, const CallGraphIndex& index, const NodeIdSet& seeds) {
  NodeIdSet seen = seeds;
  std::deque<std::string> queue(seeds.begin(), seeds.end());
  while (!queue.empty()) {
    // The id is moved out because pop_front destroys the element while the loop below still needs
    // it.
    const std::string id = std::move(queue.front());
    queue.pop_front();
    for (const auto i : index.edges_of(id)) {
      const auto& edge = graph.edges[i];
      for (const std::string* next : {&edge.from, &edge.to}) {
        // An id is queued only when it is new to the seen set, so cycles end and no node is
        // expanded twice.
        if (*next != id && seen.insert(*next).second) queue.push_back(*next);
      }
    }
  }
  return seen;
}

}  // namespace kelm::graph::export_
