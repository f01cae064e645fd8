/*
 * Runs the steps from a bound playset to a finished report: projection to a graph, label
 * propagation, then counting. The counting helpers join the graph's node-to-mods map with the
 * node-to-label map, so both arguments must come from the same graph. Ordered maps carry the
 * counts, which gives the output lists their ascending order without a sort.
 */
#include "kelm/graph/modules/module_report_run.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "kelm/check/runtime/binding/bind_runtime.h"

namespace kelm::graph::modules {
namespace {

using Counts = std::map<std::string, std::uint64_t, std::less<>>;

std::vector<report::ModuleReportMod> mod_shares(const ModuleGraph& graph, const ModuleLabels& labels) {
  std::map<std::string, Counts, std::less<>> per_mod;
  for (const auto& [node, mods] : graph.mods_of) {
    const auto label = labels.of_node.find(node);
    if (label == labels.of_node.end()) continue;
    // A node defined by several mods counts once for each of them, so the mods' totals can add up
    // to more than the node count.
    for (const auto& mod : mods) ++per_mod[mod][label->second];
  }
  std::vector<report::ModuleReportMod> shares;
  for (auto& [mod, counts] : per_mod) {
    // The counts move into the share here, so the loop below reads them from the share and not
    // from `counts`.
    report::ModuleReportMod share{mod, 0, std::move(counts), 0.0};
    std::uint64_t largest = 0;
    for (const auto& [module, count] : share.nodes_per_module) {
      share.touched_nodes += count;
      largest = std::max(largest, count);
    }
    // Guards the division; counts of 6 and 2 give 6 / 8 = 0.75.
    if (share.touched_nodes > 0)
      share.top_module_share = static_cast<double>(largest) / static_cast<double>(share.touched_nodes);
    shares.push_back(std::move(share));
  }
  return shares;
}

std::vector<report::CollisionHotspot> collision_hotspots(const ModuleGraph& graph, const ModuleLabels& labels) {
  struct Collisions {
    std::uint64_t nodes = 0;
    std::set<std::string, std::less<>> mods;
  };
  std::map<std::string, Collisions, std::less<>> per_label;
  for (const auto& [node, mods] : graph.mods_of) {
    // The mods form a set, so one mod defining a symbol twice is no collision.
    if (mods.size() < 2) continue;
    const auto label = labels.of_node.find(node);
    if (label == labels.of_node.end()) continue;
    auto& collisions = per_label[label->second];
    ++collisions.nodes;
    collisions.mods.insert(mods.begin(), mods.end());
  }
  std::vector<report::CollisionHotspot> hotspots;
  for (const auto& [label, collisions] : per_label)
    hotspots.push_back({label, collisions.nodes, {collisions.mods.begin(), collisions.mods.end()}});
  return hotspots;
}

}  // namespace

report::ModuleReport assemble_module_report(const ModuleGraph& graph, const ModuleLabels& labels) {
  report::ModuleReport out;
  // Sizes cover every labelled node, including those that are only referenced, while the mod
  // shares cover defined nodes alone.
  for (const auto& [node, label] : labels.of_node) ++out.module_sizes[label];
  out.module_count = out.module_sizes.size();
  out.node_count = graph.nodes.size();
  out.mods = mod_shares(graph, labels);
  out.collision_hotspots = collision_hotspots(graph, labels);
  return out;
}

report::ModuleReport run_module_report(const check::runtime::RuntimeOverlapState& state, std::uint32_t passes) {
  const ModuleGraph graph = project_module_graph(state);
  return assemble_module_report(graph, propagate_module_labels(graph, passes));
}

std::expected<report::ModuleReport, std::string> run_module_report_for_request(
    const input::request::InputRequest& request, bool include_base, std::uint32_t passes,
    const input::BaseGameData& base_data) {
  // A failed binding ends the run before any graph is built.
  auto state = check::runtime::binding::bind_playset_json(request, include_base, base_data);
  if (!state) return std::unexpected(std::move(state).error());
  return run_module_report(*state, passes);
}

}  // namespace kelm::graph::modules
