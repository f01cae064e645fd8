#include "kelm/graph/modules/module_graph.h"

#include <fmt/format.h>

#include <optional>
#include <unordered_map>
#include <vector>

#include "kelm/game/eu4/analysis/definition_groups.h"

namespace kelm::graph::modules {
namespace {

using model::semantic::ScopeId;
using model::semantic::SymbolDefinition;

std::string module_node_id(model::semantic::SymbolKind kind, std::string_view name) {
  return fmt::format("{}:{}", model::semantic::symbol_kind_text(kind), name);
}

// The component without its last extension, as a path's stem: a leading dot does not start one.
std::string_view path_component_stem(std::string_view component) {
  if (component == "." || component == "..") return component;
  const std::size_t dot = component.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? component : component.substr(0, dot);
}

// For each scope that bodies of definitions open, the definition a reference there belongs to:
// the smallest name, the earlier one on equal names.
std::unordered_map<ScopeId, std::size_t> enclosing_definition_by_scope(
    const std::vector<SymbolDefinition>& definitions) {
  std::unordered_map<ScopeId, std::size_t> chosen;
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    const auto [it, fresh] = chosen.try_emplace(definitions[i].scope_id, i);
    if (!fresh && game::eu4::analysis::definition_name(definitions[i]) <
                      game::eu4::analysis::definition_name(definitions[it->second]))
      it->second = i;
  }
  return chosen;
}

// Walks up from `scope` to the first scope a definition's body opens; none when the walk leaves
// the scope list or reaches a root without one.
std::optional<std::size_t> enclosing_definition(const std::vector<model::semantic::ScopeNode>& scopes,
                                                const std::unordered_map<ScopeId, std::size_t>& by_scope,
                                                ScopeId scope) {
  while (true) {
    if (const auto found = by_scope.find(scope); found != by_scope.end()) return found->second;
    // A scope's id is its position in the list; an id that is not is outside the list.
    if (scope >= scopes.size() || scopes[scope].id != scope || !scopes[scope].parent) return std::nullopt;
    scope = *scopes[scope].parent;
  }
}

}  // namespace

std::string module_name_of_path(std::string_view game_path) {
  const std::size_t slash = game_path.find('/');
  const std::string_view first = game_path.substr(0, slash);
  const bool grouped = first == "common" || first == "history" || first == "map";
  if (!grouped) return std::string(path_component_stem(first));
  if (slash == std::string_view::npos) return std::string(first);
  std::string_view rest = game_path.substr(slash + 1);
  const std::string_view second = rest.substr(0, rest.find('/'));
  return fmt::format("{}/{}", first, path_component_stem(second));
}

ModuleGraph project_module_graph(const check::runtime::RuntimeOverlapState& state) {
  const auto& definitions = state.index.symbol_definitions;
  ModuleGraph graph;
  std::vector<std::string> definition_nodes;
  definition_nodes.reserve(definitions.size());
  for (const auto& definition : definitions) {
    std::string node = module_node_id(definition.kind, game::eu4::analysis::definition_name(definition));
    graph.nodes.insert(node);
    graph.module_of[node] = module_name_of_path(definition.path.view());
    const std::string_view mod = definition.mod_id.view();
    graph.mods_of[node].emplace(mod.empty() ? kUnnamedModId : mod);
    definition_nodes.push_back(std::move(node));
  }

  const auto by_scope = enclosing_definition_by_scope(definitions);
  for (const auto& reference : state.index.symbol_references) {
    const auto holder = enclosing_definition(state.index.scopes, by_scope, reference.scope_id);
    if (!holder) continue;
    const std::string& from = definition_nodes[*holder];
    std::string to = module_node_id(reference.kind, reference.name);
    if (from == to) continue;
    graph.nodes.insert(from);
    graph.nodes.insert(to);
    ++graph.edges[{from, std::move(to)}];
  }
  return graph;
}

}  // namespace kelm::graph::modules
