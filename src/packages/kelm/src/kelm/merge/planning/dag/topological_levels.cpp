/*
 * Turns the parent links of a path's graph into layers by counting in-degrees. A node gets one
 * edge from each of its ancestors in the set, direct or not, so it is released only after the last
 * of them is placed. Ids are put in precedence order at each step, which keeps the result the same
 * from run to run.
 */
#include "kelm/merge/planning/dag/topological_levels.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "kelm/util/assert.h"

namespace kelm::merge::planning::dag {
namespace {

void sort_by_precedence(std::vector<std::string>& ids, const PathDag& dag) {
  std::ranges::stable_sort(ids, {}, [&](const std::string& id) { return dag.precedence_of(id); });
  auto [first, last] = std::ranges::unique(ids);
  ids.erase(first, last);
}

// Every ancestor through `parents`, each after its own ancestors, each once.
void collect_ancestors(const PathDag& dag, const std::string& id, std::unordered_set<std::string>& seen,
                       std::vector<std::string>& out) {
  std::vector<std::pair<std::string, std::size_t>> stack;  // node, next parent to visit
  // The start is not put in `seen`, so on a cycle it is reached as its own ancestor, and its
  // in-degree then never falls to zero.
  stack.emplace_back(id, 0);
  while (!stack.empty()) {
    // These references end with the next emplace_back, so the loop goes round and takes them
    // afresh.
    auto& [node, next] = stack.back();
    auto parents = dag.parents_of(node);
    if (next < parents.size()) {
      const auto& parent = parents[next++];
      if (seen.insert(parent).second) stack.emplace_back(parent, 0);
      continue;
    }
    if (stack.size() > 1) out.push_back(node);
    stack.pop_back();
  }
}

}  // namespace

std::vector<std::vector<std::string>> topological_levels(const std::set<std::string>& nodes, const PathDag& dag) {
  std::vector<std::vector<std::string>> levels;
  if (nodes.empty()) return levels;

  std::unordered_map<std::string, std::size_t> in_degree;
  std::unordered_map<std::string, std::vector<std::string>> children;
  for (const auto& node : nodes) {
    in_degree[node] = 0;
    children[node];
  }
  for (const auto& node : nodes) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> ancestors;
    collect_ancestors(dag, node, seen, ancestors);
    sort_by_precedence(ancestors, dag);
    for (const auto& ancestor : ancestors) {
      // The walk also passes through mods outside the set: with C on B on A and only A and C in
      // it, C still waits for A.
      if (!nodes.contains(ancestor)) continue;
      auto slot = children.find(ancestor);
      KELM_ASSERT(slot != children.end(), "all parent nodes have indegree slots");
      slot->second.push_back(node);
      ++in_degree[node];
    }
  }
  for (auto& [_, list] : children) sort_by_precedence(list, dag);

  std::vector<std::string> level;
  for (const auto& node : nodes)
    if (in_degree[node] == 0) level.push_back(node);
  sort_by_precedence(level, dag);

  std::unordered_set<std::string> placed;
  while (!level.empty()) {
    std::vector<std::string> next;
    for (const auto& node : level) {
      placed.insert(node);
      for (const auto& child : children[node]) {
        auto degree = in_degree.find(child);
        KELM_ASSERT(degree != in_degree.end(), "child nodes have indegree slots");
        // With B and C on A, and D on both, D starts at 3, drops to 2 after A and to 0 after B and
        // C, giving three levels.
        if (--degree->second == 0) next.push_back(child);
      }
    }
    sort_by_precedence(next, dag);
    levels.push_back(std::move(level));
    level = std::move(next);
  }
  // Descendants of a cycle end up here too, since an ancestor of theirs is never placed.
  if (placed.size() < nodes.size()) {
    std::vector<std::string> rest;
    for (const auto& node : nodes)
      if (!placed.contains(node)) rest.push_back(node);
    sort_by_precedence(rest, dag);
    levels.push_back(std::move(rest));
  }
  return levels;
}

}  // namespace kelm::merge::planning::dag
