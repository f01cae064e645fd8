/*
 * Turns the runtime overlap state into a call graph of definitions, calling files and unresolved
 * names. Definition nodes and override edges come first, then each effect, trigger or event
 * reference adds a call from its enclosing definition, or from its file, to the winning
 * definition. Nodes and edges are gathered in maps keyed by identity, so repeated calls merge into
 * one edge that collects their call sites. The maps are emptied into the graph's vectors at the
 * end.
 */
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "kelm/graph/export/runtime_graphs.h"

namespace kelm::graph::export_ {
namespace {

using check::runtime::ContributorRelation;
using check::runtime::RuntimeOverlapState;

std::string definition_node_id(std::uint64_t id) { return fmt::format("def:{}", id); }

CallNodeKind node_kind_of_overlap(check::runtime::OverlapStatus status) {
  switch (status) {
    case 1:
      return CallNodeKind::DiscardableDefinition;
    case 2:
      return CallNodeKind::MergeCandidateDefinition;
    case 3:
      return CallNodeKind::OvershadowConflictDefinition;
    // Any status without its own case is drawn as an ordinary definition.
    default:
      return CallNodeKind::Definition;
  }
}

bool is_call_kind(SymbolKind kind) {
  return kind == SymbolKind::ScriptedEffect || kind == SymbolKind::ScriptedTrigger || kind == SymbolKind::Event;
}

DependencyMatchKind match_kind_of(ContributorRelation relation) {
  switch (relation) {
    case ContributorRelation::ModId:
      return DependencyMatchKind::ModId;
    case ContributorRelation::DescriptorName:
      return DependencyMatchKind::DescriptorName;
    case ContributorRelation::None:
      break;
  }
  return DependencyMatchKind::None;
}

// The state answers "none" alike for a call that needs no declaration and for a declaration that
// matched nothing; the graph tells them apart: the first is declared, the second is not.
std::pair<bool, DependencyMatchKind> dependency_of(const RuntimeOverlapState& state, std::string_view from,
                                                   std::string_view to) {
  // A call within one contributor or into the base game needs no declaration, so it counts as
  // declared with no match kind.
  if (from == to || (state.base_contributor && to == *state.base_contributor))
    return {true, DependencyMatchKind::None};
  const auto it = state.relations.find({std::string(from), std::string(to)});
  if (it == state.relations.end()) return {false, DependencyMatchKind::None};
  // A pair recorded with relation None is undeclared, just like a pair that was not recorded at
  // all.
  return {it->second != ContributorRelation::None, match_kind_of(it->second)};
}

void add_definition_nodes(const RuntimeOverlapState& state, std::map<std::string, CallGraphNode>& nodes) {
  for (const auto& d : state.definitions) {
    auto id = definition_node_id(d.id);
    // When an id occurs twice, the later definition replaces the earlier node.
    nodes.insert_or_assign(id, CallGraphNode{id, node_kind_of_overlap(state.status_of(d.id)),
                                             std::string(model::semantic::symbol_kind_text(d.kind)), d.name,
                                             d.contributor, d.path, d.line, d.column});
  }
}

void add_override_edges(const RuntimeOverlapState& state, CallEdgeMap& edges) {
  // The keys view names held by the state, which outlives this local map.
  std::map<std::pair<SymbolKind, std::string_view>, std::vector<std::uint64_t>> groups;
  for (const auto& d : state.definitions) groups[{d.kind, d.name}].push_back(d.id);
  for (const auto& [key, ids] : groups) {
    // A lone definition overrides nothing.
    if (ids.size() < 2) continue;
    const auto winner = state.winners.find({key.first, std::string(key.second)});
    if (winner == state.winners.end()) continue;
    const auto to = definition_node_id(winner->second);
    for (const auto id : ids) {
      // Each loser points straight at the winner, not at the next one in order: ids 4, 7 and 9
      // with winner 9 give def:4 -> def:9 and def:7 -> def:9.
      if (id == winner->second) continue;
      auto from = definition_node_id(id);
      edges.insert_or_assign(CallEdgeKey{CallEdgeKind::Overrides, from, to},
                             CallGraphEdge{CallEdgeKind::Overrides, from, to, std::nullopt, std::nullopt, {}});
    }
  }
}

// Inserts a node of the given id unless one exists; answers the id.
const std::string& ensure_node(std::map<std::string, CallGraphNode>& nodes, CallGraphNode node) {
  // The id is copied out because the node itself is moved into the map. The returned reference is
  // to the map's own key, which stays valid while further nodes are inserted.
  auto id = node.id;
  return nodes.try_emplace(std::move(id), std::move(node)).first->first;
}

void add_call(const RuntimeOverlapState& state, const std::unordered_map<std::uint64_t, std::string_view>& contributors,
              const model::semantic::SymbolReference& reference, std::map<std::string, CallGraphNode>& nodes,
              CallEdgeMap& edges) {
  const std::string_view contributor = reference.mod_id;
  const std::string_view path = reference.path;
  const std::string kind_text(model::semantic::symbol_kind_text(reference.kind));
  std::string caller;
  // With no definition recorded for the scope, the call is charged to a node for the file, shared
  // by all such calls from that contributor and path.
  if (const auto c = max_recorded_value(state, reference.scope_id)) {
    caller = definition_node_id(*c);
  } else {
    CallGraphNode file{fmt::format("file:{}:{}", contributor, path), CallNodeKind::File};
    file.mod_id = std::string(contributor);
    file.path = std::string(path);
    caller = ensure_node(nodes, std::move(file));
  }
  CallSite site{std::string(path),  reference.line,  reference.column,
                kind_text,          reference.name,  std::string(contributor)};

  const auto winner = state.reference_winner(reference);
  if (!winner) {
    // The id holds only kind and name, so callers from different mods that miss the same symbol
    // meet at one node.
    CallGraphNode unresolved{fmt::format("unresolved:{}:{}", kind_text, reference.name), CallNodeKind::Unresolved};
    unresolved.symbol_kind = kind_text;
    unresolved.name = reference.name;
    const auto& target = ensure_node(nodes, std::move(unresolved));
    add_call_edge(edges, CallEdgeKind::UnresolvedCall, caller, target, std::nullopt, std::nullopt, std::move(site));
    return;
  }
  const auto target = definition_node_id(*winner);
  const auto found = contributors.find(*winner);
  // A winner absent from the runtime definitions is taken to belong to the caller's contributor,
  // so the call becomes a plain edge without dependency data.
  const std::string_view target_contributor = found == contributors.end() ? contributor : found->second;
  if (target_contributor == contributor) {
    add_call_edge(edges, CallEdgeKind::Calls, caller, target, std::nullopt, std::nullopt, std::move(site));
    return;
  }
  const auto [declared, match] = dependency_of(state, contributor, target_contributor);
  // A call that crosses contributors gives two edges with the same ends and the same site. The
  // first takes a copy of the site because the second moves it away.
  add_call_edge(edges, CallEdgeKind::Calls, caller, target, declared, match, site);
  add_call_edge(edges, CallEdgeKind::DeclaredDependencyHint, caller, target, declared, match, std::move(site));
}

}  // namespace

void add_call_edge(CallEdgeMap& edges, CallEdgeKind kind, const std::string& from, const std::string& to,
                   std::optional<bool> declared_dependency, std::optional<DependencyMatchKind> dependency_match_kind,
                   CallSite callsite) {
  auto [it, inserted] = edges.try_emplace(CallEdgeKey{kind, from, to});
  // Only the first call with this key sets the dependency fields; later ones just append their
  // site. Three calls from def:3 to def:8 make one Calls edge with three sites.
  if (inserted) it->second = CallGraphEdge{kind, from, to, declared_dependency, dependency_match_kind, {}};
  it->second.callsites.push_back(std::move(callsite));
}

CallGraph build_call_graph(const RuntimeOverlapState& state) {
  std::map<std::string, CallGraphNode> nodes;
  CallEdgeMap edges;
  add_definition_nodes(state, nodes);
  add_override_edges(state, edges);

  // The first runtime definition of each id names the contributor a call lands in.
  std::unordered_map<std::uint64_t, std::string_view> contributors;
  for (const auto& d : state.definitions) contributors.try_emplace(d.id, d.contributor);
  for (const auto& reference : state.index.symbol_references)
    if (is_call_kind(reference.kind)) add_call(state, contributors, reference, nodes, edges);

  CallGraph graph;
  graph.nodes.reserve(nodes.size());
  // Nodes come out in string order of their ids, which is stable but not numeric: def:10 precedes
  // def:2.
  for (auto& [id, node] : nodes) graph.nodes.push_back(std::move(node));
  graph.edges.reserve(edges.size());
  for (auto& [key, edge] : edges) graph.edges.push_back(std::move(edge));
  return graph;
}

}  // namespace kelm::graph::export_
