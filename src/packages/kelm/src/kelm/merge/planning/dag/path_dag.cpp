/*
 * Builds the graph of one game path in passes that depend on each other: filter and sort the
 * contributors, find the highest replacer, keep the nodes that survive it, then link each node to
 * its parents. The parent walk asks the node set whether a mod contributes, so the nodes must be
 * complete before the first link is made. The lookups on the finished graph answer an unknown id
 * with an empty list or a sentinel instead of failing.
 */
#include "kelm/merge/planning/dag/path_dag.h"

#include <algorithm>

namespace kelm::merge::planning::dag {
namespace {

// Equal to the directory, or below it; components compared exactly.
bool covers(std::string_view directory, std::string_view path) {
  if (!path.starts_with(directory)) return false;
  // Testing the next character keeps sibling names apart: "events" covers "events/a.txt" but not
  // "events_old/a.txt". The size test comes first so that the index stays inside the path.
  return path.size() == directory.size() || path[directory.size()] == '/';
}

bool declarations_ignored(const ReplacePathPolicy& policy, const std::string& id) {
  // IgnoreAll is not handled here; build_path_dag skips the whole replacer pass for it.
  if (const auto* ignore = std::get_if<ReplacePathPolicy::IgnoreFor>(&policy.rule)) return ignore->mods.contains(id);
  return false;
}

// The nearest ancestors of `node` that contribute the path, reached through mods that do not.
std::vector<std::string> nearest_contributing_ancestors(const ModDag& mod_dag, const PathDag& dag,
                                                        const std::string& node,
                                                        const DependencyOverrides& overrides) {
  std::vector<std::pair<std::string, std::string>> stack;
  for (const auto& dependency : mod_dag.dependencies_of(node)) stack.emplace_back(node, dependency);
  std::unordered_set<std::string> visited;
  std::vector<std::string> parents;
  while (!stack.empty()) {
    auto edge = std::move(stack.back());
    stack.pop_back();
    // Overrides are tested before the visit is recorded, so a dependency behind an ignored edge
    // can still be reached through another mod.
    if (std::ranges::find(overrides, edge) != overrides.end()) continue;
    if (!visited.insert(edge.second).second) continue;
    if (dag.node_set.contains(edge.second)) {
      parents.push_back(edge.second);
      continue;
    }
    for (const auto& next : mod_dag.dependencies_of(edge.second)) stack.emplace_back(edge.second, next);
  }
  return parents;
}

}  // namespace

std::span<const std::string> PathDag::parents_of(const std::string& id) const {
  auto it = parents.find(id);
  return it == parents.end() ? std::span<const std::string>{} : it->second;
}

std::uint64_t PathDag::precedence_of(const std::string& id) const {
  auto it = precedence.find(id);
  // The sentinel is the largest value, so an unknown id sorts after the known ones.
  return it == precedence.end() ? kNoPrecedence : it->second;
}

PathDag build_path_dag(const ModDag& mod_dag, std::string_view path, std::span<const PathContributor> contributors,
                       const ReplacePathPolicy& policy, const DependencyOverrides& overrides) {
  PathDag dag;
  dag.path = std::string(path);

  std::vector<const PathContributor*> content;
  for (const auto& contributor : contributors)
    if (!contributor.is_base_game && !contributor.supplies_no_content) content.push_back(&contributor);
  std::ranges::stable_sort(content, {}, &PathContributor::precedence);

  std::optional<std::uint64_t> top_replacer;
  if (!std::holds_alternative<ReplacePathPolicy::IgnoreAll>(policy.rule)) {
    for (const auto* contributor : content) {
      if (declarations_ignored(policy, contributor->mod_id)) continue;
      auto declared = mod_dag.replace_paths_of(contributor->mod_id);
      bool replaces = std::ranges::any_of(declared, [&](const auto& dir) { return covers(dir.as_str(), path); });
      if (!replaces) continue;
      dag.replacers.insert(contributor->mod_id);
      top_replacer = std::max(top_replacer.value_or(0), contributor->precedence);
    }
  }

  for (const auto* contributor : content) {
    // With precedences A=1, B=2, C=3 and only B replacing the directory, the top is 2: A is
    // dropped, B and C stay. A replacer below the top one stays too.
    bool kept = !top_replacer || contributor->precedence >= *top_replacer || dag.replacers.contains(contributor->mod_id);
    if (!kept) continue;
    dag.nodes.push_back(contributor->mod_id);
    dag.node_set.insert(contributor->mod_id);
    dag.precedence[contributor->mod_id] = contributor->precedence;
  }

  std::unordered_map<std::string, std::size_t> order_index;
  for (std::size_t i = 0; i < mod_dag.order.size(); ++i) order_index.try_emplace(mod_dag.order[i], i);
  auto rank = [&](const std::string& id) {
    auto it = order_index.find(id);
    // A mod missing from the order ranks behind all the listed ones.
    return it == order_index.end() ? mod_dag.order.size() : it->second;
  };
  for (const auto& node : dag.nodes) {
    std::vector<std::string> parents;
    // A replacer gets no parents, so it is a root of the graph whatever it depends on.
    if (!dag.replacers.contains(node)) parents = nearest_contributing_ancestors(mod_dag, dag, node, overrides);
    std::ranges::stable_sort(parents, {}, rank);
    auto [first, last] = std::ranges::unique(parents);
    parents.erase(first, last);
    dag.parents[node] = std::move(parents);
  }
  return dag;
}

}  // namespace kelm::merge::planning::dag
