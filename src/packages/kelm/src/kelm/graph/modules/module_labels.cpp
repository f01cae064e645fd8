/*
 * Folds the directed reference counts of a module graph into a symmetric weighted adjacency and
 * lets labels spread over it until a pass changes nothing or the limit is reached. The adjacency
 * is built first, because initial labels and votes are indexed by its node positions. Strings are
 * interned on the way in and come back only when the final map is written, so a vote compares
 * plain integers.
 */
#include "kelm/graph/modules/module_labels.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace kelm::graph::modules {
namespace {

using Neighbours = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

// Sorts by neighbour and folds repeated neighbours into one weight.
void fold_neighbours(Neighbours& list) {
  std::ranges::sort(list, {}, &Neighbours::value_type::first);
  std::size_t out = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Merges in place, which works because the write position never passes the read position:
    // (2,3), (5,1), (2,4) sorts to (2,3), (2,4), (5,1) and folds to (2,7), (5,1).
    if (out > 0 && list[out - 1].first == list[i].first)
      list[out - 1].second += list[i].second;
    else
      list[out++] = list[i];
  }
  list.resize(out);
}

// Labels as positions in the ascending list of every initial label, so that comparing positions
// compares the labels' bytes; propagation never invents a label.
struct InternedLabels {
  std::vector<std::string> names;
  std::vector<std::uint32_t> of_node;
};

InternedLabels initial_labels(const ModuleGraph& graph, const std::vector<std::string>& nodes) {
  std::vector<std::string_view> first(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto module = graph.module_of.find(nodes[i]);
    // A node that is referenced but defined nowhere has no module and starts with its own id as
    // its label.
    first[i] = module == graph.module_of.end() ? std::string_view(nodes[i]) : std::string_view(module->second);
  }
  // A copy is sorted because `first` must keep node order for the lookup below.
  std::vector<std::string_view> distinct = first;
  std::ranges::sort(distinct);
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  InternedLabels labels;
  labels.names.assign(distinct.begin(), distinct.end());
  labels.of_node.reserve(nodes.size());
  for (const auto label : first)
    labels.of_node.push_back(static_cast<std::uint32_t>(std::ranges::lower_bound(distinct, label) - distinct.begin()));
  return labels;
}

// One pass; true when some node took a new label.
class LabelVote {
 public:
  explicit LabelVote(std::size_t label_count) : score_(label_count, 0), stamp_(label_count, 0) {}

  std::uint32_t best(const Neighbours& neighbours, const std::vector<std::uint32_t>& labels) {
    ++round_;
    voted_.clear();
    for (const auto& [neighbour, weight] : neighbours) {
      const std::uint32_t label = labels[neighbour];
      // The round number marks which scores belong to this call, so old scores need no clearing
      // across all labels. Rounds start at 1, which makes the initial zero stamps stale.
      if (stamp_[label] != round_) {
        stamp_[label] = round_;
        score_[label] = 0;
        voted_.push_back(label);
      }
      score_[label] += weight;
    }
    // Needs at least one neighbour; the caller skips nodes without any.
    std::uint32_t best = voted_.front();
    for (const std::uint32_t label : voted_) {
      if (score_[label] > score_[best] || (score_[label] == score_[best] && label < best)) best = label;
    }
    return best;
  }

 private:
  std::vector<std::uint64_t> score_;
  std::vector<std::uint64_t> stamp_;
  std::vector<std::uint32_t> voted_;
  std::uint64_t round_ = 0;
};

}  // namespace

ModuleAdjacency build_module_adjacency(const ModuleGraph& graph) {
  ModuleAdjacency adjacency;
  adjacency.nodes.assign(graph.nodes.begin(), graph.nodes.end());
  // The keys are views into `adjacency.nodes`, which must not change while this map is in use.
  std::unordered_map<std::string_view, std::uint32_t> position;
  position.reserve(adjacency.nodes.size());
  for (std::size_t i = 0; i < adjacency.nodes.size(); ++i)
    position.emplace(adjacency.nodes[i], static_cast<std::uint32_t>(i));
  adjacency.neighbours.resize(adjacency.nodes.size());
  for (const auto& [pair, count] : graph.edges) {
    const auto a = position.find(pair.first);
    const auto b = position.find(pair.second);
    if (a == position.end() || b == position.end()) continue;  // an edge names only nodes of the graph
    // Each edge is entered at both ends, so two references from a to b and three from b to a fold
    // to weight 5 in both lists.
    adjacency.neighbours[a->second].emplace_back(b->second, count);
    adjacency.neighbours[b->second].emplace_back(a->second, count);
  }
  for (auto& list : adjacency.neighbours) fold_neighbours(list);
  return adjacency;
}

ModuleLabels propagate_module_labels(const ModuleGraph& graph, std::uint32_t passes) {
  const ModuleAdjacency adjacency = build_module_adjacency(graph);
  InternedLabels labels = initial_labels(graph, adjacency.nodes);
  ModuleLabels result;
  if (passes > 0 && !adjacency.nodes.empty()) {
    LabelVote vote(labels.names.size());
    for (std::uint32_t pass = 0; pass < passes; ++pass) {
      bool changed = false;
      for (std::size_t node = 0; node < adjacency.nodes.size(); ++node) {
        if (adjacency.neighbours[node].empty()) continue;
        const std::uint32_t best = vote.best(adjacency.neighbours[node], labels.of_node);
        if (best == labels.of_node[node]) continue;
        labels.of_node[node] = best;
        changed = true;
      }
      if (!changed) break;
      // The quiet pass that ends the loop is not counted: changes in passes one and two, then none
      // in the third, give 2.
      ++result.passes_with_changes;
    }
  }
  // Nodes ascend, so each entry belongs at the end of the map and the hint holds.
  for (std::size_t node = 0; node < adjacency.nodes.size(); ++node)
    result.of_node.emplace_hint(result.of_node.end(), adjacency.nodes[node], labels.names[labels.of_node[node]]);
  return result;
}

}  // namespace kelm::graph::modules
