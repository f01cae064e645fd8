/*
 * Builds the graph of dependencies declared in mod descriptors. The base game's node comes first,
 * then the request is resolved into an inventory whose enabled mods become nodes and whose
 * declared dependencies become edges. Nodes gather in a map and edges in a set, which removes
 * duplicates and gives the sorted order the finished graph promises.
 */
#include <set>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "kelm/graph/export/runtime_graphs.h"
#include "kelm/input/resolve/build_input_inventory.h"
#include "kelm/input/resolve/resolve_input.h"
#include "kelm/logging/log.h"

namespace kelm::graph::export_ {
namespace {

constexpr std::string_view kGraphLogTarget = "kelm::graph";

using ModEdgeKey = std::tuple<std::string, std::string, std::optional<DependencyMatchKind>>;

// Resolving and building the inventory have different error types, so both are reduced to their
// display text here.
std::expected<input::resolve::InputInventory, std::string> inventory_for(const input::request::InputRequest& request,
                                                                         bool include_base) {
  auto resolved = input::resolve::resolve_input(request, include_base);
  if (!resolved) return std::unexpected(resolved.error().display());
  auto inventory = input::resolve::build_input_inventory(std::move(*resolved));
  if (!inventory) return std::unexpected(inventory.error().display());
  return std::move(*inventory);
}

// Dependencies of each enabled mod with a descriptor: by mod id first, then by descriptor name,
// else a missing node; lookups compare exactly.
void add_declared_dependencies(const input::resolve::InputInventory& inventory,
                               std::map<std::string, ModGraphNode>& nodes, std::set<ModEdgeKey>& edges) {
  // The keys and values are views into the inventory's strings, so the inventory must stay alive
  // and unchanged while these maps are used.
  std::unordered_map<std::string_view, std::string_view> by_id;
  std::unordered_map<std::string_view, std::string_view> by_name;
  for (const auto& mod : inventory.mods) {
    if (!mod.entry.enabled) continue;
    const auto& id = mod.steam_id_text;
    nodes.insert_or_assign(id, ModGraphNode{id, ModNodeKind::Mod, mod.descriptor ? mod.descriptor->name : id, id});
    by_id[id] = id;
    // When two enabled mods share a descriptor name, the later one in the inventory takes it.
    if (mod.descriptor) by_name[mod.descriptor->name] = id;
  }
  // A second pass is needed because a mod may depend on one that stands later in the inventory.
  // Disabled mods were never entered in the lookups, so a dependency on one ends up as missing.
  for (const auto& mod : inventory.mods) {
    if (!mod.entry.enabled || !mod.descriptor) continue;
    for (const auto& dependency : mod.descriptor->dependencies) {
      if (const auto it = by_id.find(dependency); it != by_id.end()) {
        edges.emplace(mod.steam_id_text, std::string(it->second), DependencyMatchKind::ModId);
      } else if (const auto named = by_name.find(dependency); named != by_name.end()) {
        edges.emplace(mod.steam_id_text, std::string(named->second), DependencyMatchKind::DescriptorName);
      } else {
        auto missing = fmt::format("missing:{}", dependency);
        // Mods that lack the same dependency share one node: two mods declaring an absent "Foo"
        // both point at "missing:Foo".
        nodes.try_emplace(missing, ModGraphNode{missing, ModNodeKind::MissingDependency, dependency, std::nullopt});
        edges.emplace(mod.steam_id_text, std::move(missing), std::nullopt);
      }
    }
  }
}

}  // namespace

ModDependencyGraph build_mod_dependency_graph(const input::request::InputRequest& request,
                                              const check::runtime::RuntimeOverlapState& state) {
  std::map<std::string, ModGraphNode> nodes;
  std::set<ModEdgeKey> edges;
  if (const auto& base = state.base_contributor)
    nodes.emplace(*base, ModGraphNode{*base, ModNodeKind::BaseGame, "base-game", *base});
  // A failed inventory is only logged, so the caller still gets a graph. Whether the base game is
  // resolved again follows from whether the bound state has it.
  if (const auto inventory = inventory_for(request, state.base_contributor.has_value())) {
    add_declared_dependencies(*inventory, nodes, edges);
  } else {
    KELM_WARN(kGraphLogTarget, "mod-dependency graph holds only the base game: {}", inventory.error());
  }

  ModDependencyGraph graph;
  for (auto& [id, node] : nodes) graph.nodes.push_back(std::move(node));
  // The match kind is part of the key, so a mod that declares the same target once by id and once
  // by name keeps two edges.
  for (const auto& [from, to, match] : edges)
    graph.edges.push_back(ModGraphEdge{from, to, std::string(kDeclaresDependency), match});
  return graph;
}

}  // namespace kelm::graph::export_
