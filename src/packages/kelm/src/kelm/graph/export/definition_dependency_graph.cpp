/*
 * Builds a graph of which mods refer to definitions owned by other mods. Each reference is
 * resolved by kind and name to one target definition, and dropped when its source or target is not
 * a contributor or both are the same mod. What remains adds a node for the target and an edge from
 * the referring mod to it, with the places of reference gathered on the edge. Sites are sorted
 * only once all references have been read.
 */
#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "kelm/game/eu4/analysis/definition_groups.h"
#include "kelm/graph/export/runtime_graphs.h"

namespace kelm::graph::export_ {
namespace {

using game::eu4::analysis::DefinitionGroupKey;
using game::eu4::analysis::definition_name;
using model::semantic::SymbolDefinition;

using DefinitionEdgeKey = std::pair<std::string, std::string>;  // (from mod id, to node id)

// The definition a reference of (kind, name) lands on: the load-order winner, else the first.
const SymbolDefinition* target_of(const check::runtime::RuntimeOverlapState& state,
                                  const std::vector<const SymbolDefinition*>& candidates,
                                  const DefinitionGroupKey& key) {
  // The winner is an index into symbol_definitions. One past the end gives a null pointer, and the
  // caller then skips the reference.
  if (const auto winner = state.winners.find({key.kind, std::string(key.name)}); winner != state.winners.end())
    return winner->second < state.index.symbol_definitions.size() ? &state.index.symbol_definitions[winner->second]
                                                                  : nullptr;
  // Needs at least one candidate, since front on an empty vector is undefined.
  return candidates.front();
}

void sort_sites(std::vector<ReferenceSite>& sites) {
  // Columns are not compared, so sites on the same line keep the order in which they were found.
  std::stable_sort(sites.begin(), sites.end(), [](const ReferenceSite& a, const ReferenceSite& b) {
    return std::tie(a.path, a.line) < std::tie(b.path, b.line);
  });
}

}  // namespace

DefinitionDependencyGraph build_definition_dependency_graph(const check::runtime::RuntimeOverlapState& state,
                                                            const std::vector<SymbolKind>& definition_kinds) {
  DefinitionDependencyGraph graph;
  const auto& index = state.index;
  if (index.symbol_references.empty() || state.contributors.empty()) return graph;

  // Every kind is grouped here; the caller's choice of kinds is applied later, to the resolved
  // target.
  const auto by_name = game::eu4::analysis::group_definitions_by_name(index, [](SymbolKind) { return true; });
  const auto kept = [&](SymbolKind kind) {
    return definition_kinds.empty() || std::ranges::find(definition_kinds, kind) != definition_kinds.end();
  };

  std::map<std::string, DefinitionGraphNode> nodes;
  std::map<DefinitionEdgeKey, DefinitionGraphEdge> edges;
  for (const auto& reference : index.symbol_references) {
    const std::string from(reference.mod_id.view());
    if (!state.contributors.contains(from)) continue;
    const DefinitionGroupKey key{reference.kind, reference.name};
    const auto candidates = by_name.find(key);
    if (candidates == by_name.end()) continue;
    const auto* target = target_of(state, candidates->second, key);
    if (target == nullptr) continue;
    const std::string to_mod(target->mod_id.view());
    if (to_mod == from || !state.contributors.contains(to_mod) || !kept(target->kind)) continue;

    const std::string kind_text(model::semantic::symbol_kind_text(target->kind));
    const std::string name(definition_name(*target));
    auto node_id = fmt::format("{}:{}:{}", to_mod, kind_text, name);
    // The node id is copied as the key and again into the node, because it is still needed for the
    // edge below. A definition referred to repeatedly keeps its first node.
    nodes.try_emplace(node_id, DefinitionGraphNode{node_id, to_mod, kind_text, name, std::string(target->path.view()),
                                                   target->line});
    auto [edge, inserted] = edges.try_emplace(DefinitionEdgeKey{from, node_id});
    // Moving the id is fine here: the edge key already holds its own copy and nothing reads it
    // afterwards.
    if (inserted) edge->second = DefinitionGraphEdge{from, std::move(node_id), to_mod, kind_text, name, {}};
    ReferenceSite site{std::string(reference.path.view()), reference.line, reference.column};
    auto& sites = edge->second.sites;
    // A place is listed once per edge even when the index reports it twice.
    if (std::ranges::find(sites, site) == sites.end()) sites.push_back(std::move(site));
  }

  for (auto& [id, node] : nodes) graph.nodes.push_back(std::move(node));
  // Map order sorts the edges by referring mod, then by node id, so equal input gives equal
  // output.
  for (auto& [key, edge] : edges) {
    sort_sites(edge.sites);
    graph.edges.push_back(std::move(edge));
  }
  return graph;
}

}  // namespace kelm::graph::export_
