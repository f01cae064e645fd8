/*
 * Builds one ModDag in stages that depend on each other: ids and positions are collected, declared
 * texts become edges between ids, cycles are broken one edge at a time, the edges are reversed,
 * and a topological sort gives the order. The reversal has to wait until the last cycle is gone,
 * because the sort counts down the edges in dependencies by walking dependents, and the two must
 * agree. An id carried by several mods is one node.
 */
#include "kelm/playset/dependency/mod_dag.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "kelm/playset/dependency/mod_identity_index.h"
#include "kelm/util/assert.h"

namespace kelm::merge::planning::dag {
namespace {

using DependencyMap = std::unordered_map<std::string, std::vector<std::string>>;

// Tarjan's strongly connected components over the dependency edges, roots in playset order,
// neighbours in list order; components in completion order.
class ComponentSearch {
 public:
  // Keeps a reference, so the map must outlive the search and stay unchanged while it runs.
  explicit ComponentSearch(const DependencyMap& edges) : edges_(edges) {}

  // Moves the result out, so an instance serves one run.
  std::vector<std::vector<std::string>> run(const std::vector<std::string>& roots) {
    for (const auto& root : roots)
      if (!state_.contains(root)) visit(root);
    return std::move(components_);
  }

 private:
  struct NodeState {
    // Order of discovery, counted from 0.
    std::size_t index;
    // Smallest index known to be reachable within the component still being built; it equals index
    // exactly when the node is the component's root.
    std::size_t low;
    bool on_stack;
  };

  NodeState& state_of(const std::string& id) {
    auto it = state_.find(id);
    KELM_ASSERT(it != state_.end(), "no entry found for key");
    return it->second;
  }

  // Recurses once per step of a dependency chain. With A -> B -> A, A gets index 0 and B gets 1; B
  // finds A on the stack and lowers its low to 0, so B returns without closing a component. Back
  // in A, low and index are both 0, and B then A are popped as one component.
  void visit(const std::string& id) {
    state_.emplace(id, NodeState{next_index_, next_index_, true});
    ++next_index_;
    stack_.push_back(id);
    auto edges = edges_.find(id);
    // Every id that appears as a target needs its own entry in the map, even an empty one;
    // add_declared_dependencies sees to that.
    KELM_ASSERT(edges != edges_.end(), "no entry found for key");
    for (const auto& next : edges->second) {
      if (!state_.contains(next)) {
        visit(next);
        auto next_low = state_of(next).low;
        auto& self = state_of(id);
        self.low = std::min(self.low, next_low);
      } else if (state_of(next).on_stack) {
        // Only nodes on the stack count here. A visited node that has left the stack belongs to a
        // finished component, and an edge to it closes no cycle.
        auto next_index = state_of(next).index;
        auto& self = state_of(id);
        self.low = std::min(self.low, next_index);
      }
    }
    auto& self = state_of(id);
    // A lower low means an earlier node on the stack is the root, and that node's call will pop
    // this one.
    if (self.low != self.index) return;
    std::vector<std::string> component;
    while (true) {
      auto member = std::move(stack_.back());
      stack_.pop_back();
      state_of(member).on_stack = false;
      // Compared before member is moved from, since the move leaves its text unspecified.
      bool done = member == id;
      component.push_back(std::move(member));
      if (done) break;
    }
    components_.push_back(std::move(component));
  }

  const DependencyMap& edges_;
  std::unordered_map<std::string, NodeState> state_;
  std::vector<std::string> stack_;
  std::vector<std::vector<std::string>> components_;
  std::size_t next_index_ = 0;
};

// Two or more nodes in one component always contain a cycle; a single node is cyclic only if it
// lists itself.
bool is_cyclic(const std::vector<std::string>& component, const DependencyMap& edges) {
  if (component.size() >= 2) return true;
  const auto& deps = edges.at(component.front());
  return std::ranges::find(deps, component.front()) != deps.end();
}

// Removes one edge of the first cyclic component; false when no cycle is left.
bool break_one_cycle(const std::vector<std::string>& ids, ModDag& dag) {
  // Searched afresh on every call, because the edge removed last time may have split its component
  // into several smaller ones, some still cyclic.
  auto components = ComponentSearch(dag.dependencies).run(ids);
  auto cyclic = std::ranges::find_if(components, [&](const auto& c) { return is_cyclic(c, dag.dependencies); });
  if (cyclic == components.end()) return false;
  dag.diagnostics.emplace_back(CycleDetected{*cyclic});

  std::unordered_set<std::string> members(cyclic->begin(), cyclic->end());
  std::optional<std::pair<std::string, std::string>> chosen;
  std::size_t chosen_position = 0;
  for (const auto& source : *cyclic) {
    auto position = dag.positions.at(source);
    for (const auto& target : dag.dependencies.at(source)) {
      if (!members.contains(target)) continue;
      // The strict comparison keeps the first edge found for a source, so the edge removed leaves
      // the mod latest in the playset and goes to its first declared target inside the component.
      // With A at 0 and B at 1 depending on each other, B -> A is removed and A still follows B.
      if (!chosen || position > chosen_position) {
        chosen = {source, target};
        chosen_position = position;
      }
    }
  }
  KELM_ASSERT(chosen.has_value(), "a cyclic component has an edge inside it");
  std::erase(dag.dependencies.at(chosen->first), chosen->second);
  dag.diagnostics.emplace_back(CycleEdgeRemoved{chosen->first, chosen->second});
  return true;
}

// Gives every id an entry in dependencies, which the later stages look up without a fallback. A
// text that names no mod becomes no edge and is recorded both as a diagnostic and in unresolved.
void add_declared_dependencies(std::span<const input::resolve::ResolvedMod> mods, ModDag& dag) {
  auto index = playset::dependency::ModIdentityIndex::from_mods(mods);
  for (const auto& mod : mods) {
    const auto& id = mod.steam_id_text;
    if (!mod.descriptor) {
      // try_emplace leaves an existing list alone, so a mod without a descriptor does not wipe the
      // dependencies of another mod with the same id.
      dag.dependencies.try_emplace(id);
      continue;
    }
    std::vector<std::string> resolved;
    for (const auto& text : mod.descriptor->dependencies) {
      auto position = index.lookup(text);
      if (!position) {
        dag.diagnostics.emplace_back(UnresolvedDependency{id, text});
        dag.unresolved.emplace_back(id, text);
        continue;
      }
      const auto& target = mods[*position].steam_id_text;
      if (target == id) continue;
      // A mod may be named once by name and once by id; both must give one edge. build_order
      // starts from the length of this list but counts down once per entry in dependents, where
      // repeats are removed, so a duplicate here would keep the mod from ever becoming ready.
      if (std::ranges::find(resolved, target) == resolved.end()) resolved.push_back(target);
    }
    dag.dependencies[id] = std::move(resolved);
    if (!mod.descriptor->replace_path.empty()) dag.replace_paths[id] = mod.descriptor->replace_path;
  }
}

// Reverses the edges. ids runs by first occurrence while positions holds the last, so the lists
// are sorted again by position; that also puts equal ids side by side, as unique needs.
void build_dependents(const std::vector<std::string>& ids, ModDag& dag) {
  for (const auto& id : ids)
    for (const auto& dependency : dag.dependencies.at(id)) dag.dependents[dependency].push_back(id);
  for (auto& [_, list] : dag.dependents) {
    std::ranges::stable_sort(list, {}, [&](const std::string& id) { return dag.positions.at(id); });
    auto [first, last] = std::ranges::unique(list);
    list.erase(first, last);
  }
}

// Kahn's algorithm that always takes the ready mod earliest in the playset.
void build_order(const std::vector<std::string>& ids, ModDag& dag) {
  // First occurrence of each id, unlike dag.positions, which keeps the last.
  std::unordered_map<std::string, std::size_t> first_position;
  for (std::size_t i = 0; i < ids.size(); ++i) first_position.try_emplace(ids[i], i);
  auto rank = [&](const std::string& id) {
    auto it = first_position.find(id);
    return it == first_position.end() ? ids.size() : it->second;
  };

  std::unordered_map<std::string, std::size_t> in_degree;
  // Number of dependencies not yet placed; a mod is ready when it reaches 0.
  for (const auto& [id, deps] : dag.dependencies) in_degree[id] = deps.size();
  std::vector<std::string> ready;
  for (const auto& id : ids)
    if (in_degree.at(id) == 0) ready.push_back(id);

  std::unordered_set<std::string> placed;
  while (!ready.empty()) {
    // Sorted on every round because newly ready mods are added at the end. For A, B, C in playset
    // order with A depending on C, the ready list starts as B, C; B is placed, then C, which frees
    // A, giving B, C, A.
    std::ranges::stable_sort(ready, {}, rank);
    auto id = std::move(ready.front());
    ready.erase(ready.begin());
    if (auto dependents = dag.dependents.find(id); dependents != dag.dependents.end()) {
      for (const auto& dependent : dependents->second) {
        auto degree = in_degree.find(dependent);
        KELM_ASSERT(degree != in_degree.end(), "child indeg present");
        if (--degree->second == 0) ready.push_back(dependent);
      }
    }
    placed.insert(id);
    dag.order.push_back(std::move(id));
  }
  // Mods that never became ready are appended in playset order, so order holds each id exactly
  // once in any case.
  if (dag.order.size() < ids.size())
    for (const auto& id : ids)
      if (placed.insert(id).second) dag.order.push_back(id);
}

}  // namespace

// The span views the vector inside this ModDag and is invalid once that list changes or the object
// goes away.
std::span<const std::string> ModDag::dependencies_of(const std::string& id) const {
  auto it = dependencies.find(id);
  return it == dependencies.end() ? std::span<const std::string>{} : it->second;
}

std::span<const model::game_path::GamePathBuf> ModDag::replace_paths_of(const std::string& id) const {
  auto it = replace_paths.find(id);
  return it == replace_paths.end() ? std::span<const model::game_path::GamePathBuf>{} : it->second;
}

ModDag build_mod_dag(std::span<const input::resolve::ResolvedMod> mods) {
  ModDag dag;
  std::vector<std::string> ids;  // playset order, each id once
  std::unordered_set<std::string> seen;
  for (std::size_t position = 0; position < mods.size(); ++position) {
    const auto& id = mods[position].steam_id_text;
    // A repeated id overwrites its position with the later one, while ids keeps it at its first
    // place.
    dag.positions[id] = position;
    if (seen.insert(id).second) ids.push_back(id);
  }
  add_declared_dependencies(mods, dag);
  // Ends because each successful call removes an edge and none is added.
  while (break_one_cycle(ids, dag)) {
  }
  build_dependents(ids, dag);
  build_order(ids, dag);
  return dag;
}

}  // namespace kelm::merge::planning::dag
