#pragma once
// Label propagation over the module view: every node starts with its file's module and then, pass
// by pass, takes the label its neighbours vote for most, weighted by the references between them.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kelm/graph/modules/module_graph.h"

namespace kelm::graph::modules {

// The edges without direction: node ids interned by position in ascending order, and for each
// node its neighbours in ascending order with the references of both directions summed.
struct ModuleAdjacency {
  std::vector<std::string> nodes;
  std::vector<std::vector<std::pair<std::uint32_t, std::uint64_t>>> neighbours;  // (node position, weight)
};

ModuleAdjacency build_module_adjacency(const ModuleGraph& graph);

struct ModuleLabels {
  std::map<std::string, std::string, std::less<>> of_node;  // one entry per node
  std::uint32_t passes_with_changes = 0;
};

// At most `passes` passes, stopping after one that changes nothing. Nodes are visited in
// ascending order and take a new label at once, so later nodes of the same pass see it; equal
// votes go to the smallest label, and a node's own label has no vote.
ModuleLabels propagate_module_labels(const ModuleGraph& graph, std::uint32_t passes);

}  // namespace kelm::graph::modules
