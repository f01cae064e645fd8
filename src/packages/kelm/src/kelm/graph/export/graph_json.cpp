/*
 * Turns each graph into a JSON document by one shared template, which checks the paths, converts
 * the nodes and edges in the order the graph holds them and passes the document to the pretty
 * printer. Overloads of the path check and of the node and edge converters supply what differs
 * between graph types. The ordered JSON type keeps keys in insertion order, so the order of the
 * statements in a converter is the order of the members in the output.
 */
#include "kelm/graph/export/graph_json.h"

#include <nlohmann/json.hpp>

#include "kelm/game/eu4/base/snapshot/json_text.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::graph::export_ {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kInvalidPath = "path contains invalid UTF-8 characters";

// Tests presence, not truth: an optional holding false or 0 is still written, and only an empty
// optional leaves the key out. No null is ever written for it.
template <typename T>
void put_present(Json& out, const char* key, const std::optional<T>& value) {
  if (value) out[key] = *value;
}

Json call_site_json(const CallSite& site) {
  // A braced list whose items are all pairs starting with a string becomes a JSON object, not an
  // array of arrays.
  return Json{{"path", site.path},
              {"line", site.line},
              {"column", site.column},
              {"reference_kind", site.reference_kind},
              {"reference_name", site.reference_name},
              {"caller_mod_id", site.caller_mod_id}};
}

Json node_json(const CallGraphNode& node) {
  Json out = Json::object();
  out["id"] = node.id;
  out["kind"] = call_node_kind_text(node.kind);
  put_present(out, "symbol_kind", node.symbol_kind);
  put_present(out, "name", node.name);
  put_present(out, "mod_id", node.mod_id);
  put_present(out, "path", node.path);
  put_present(out, "line", node.line);
  put_present(out, "column", node.column);
  return out;
}

Json edge_json(const CallGraphEdge& edge) {
  Json out = Json::object();
  out["kind"] = call_edge_kind_text(edge.kind);
  out["from"] = edge.from;
  out["to"] = edge.to;
  put_present(out, "declared_dependency", edge.declared_dependency);
  // An edge with no match kind loses the key, whereas one holding the kind None writes "none", so
  // a reader can tell the two apart.
  if (edge.dependency_match_kind)
    out["dependency_match_kind"] = dependency_match_kind_text(*edge.dependency_match_kind);
  // An edge without callsites has no "callsites" key at all, rather than an empty array.
  if (!edge.callsites.empty()) {
    Json sites = Json::array();
    for (const auto& site : edge.callsites) sites.push_back(call_site_json(site));
    out["callsites"] = std::move(sites);
  }
  return out;
}

Json node_json(const ModGraphNode& node) {
  Json out = Json::object();
  out["id"] = node.id;
  out["kind"] = mod_node_kind_text(node.kind);
  out["name"] = node.name;
  put_present(out, "mod_id", node.mod_id);
  return out;
}

Json edge_json(const ModGraphEdge& edge) {
  Json out = Json{{"from", edge.from}, {"to", edge.to}, {"kind", edge.kind}};
  if (edge.match_kind) out["match_kind"] = dependency_match_kind_text(*edge.match_kind);
  return out;
}

Json node_json(const DefinitionGraphNode& node) {
  return Json{{"id", node.id},     {"mod_id", node.mod_id}, {"symbol_kind", node.symbol_kind},
              {"name", node.name}, {"path", node.path},     {"line", node.line}};
}

// Unlike the callsites of a call edge, "sites" is written even when it is empty.
Json edge_json(const DefinitionGraphEdge& edge) {
  Json sites = Json::array();
  for (const auto& site : edge.sites)
    sites.push_back(Json{{"path", site.path}, {"line", site.line}, {"column", site.column}});
  return Json{{"from_mod_id", edge.from_mod_id}, {"to_node_id", edge.to_node_id}, {"to_mod_ids", edge.to_mod_ids},
              {"symbol_kind", edge.symbol_kind}, {"name", edge.name},             {"sites", std::move(sites)}};
}

// A node without a path has nothing to check and counts as valid. Plain strings take the other
// overload, being an exact match for it.
bool valid_path(const std::optional<std::string>& path) { return !path || util::is_valid_utf8(*path); }
bool valid_path(const std::string& path) { return util::is_valid_utf8(path); }

bool paths_valid(const CallGraph& graph) {
  for (const auto& node : graph.nodes)
    if (!valid_path(node.path)) return false;
  for (const auto& edge : graph.edges)
    for (const auto& site : edge.callsites)
      if (!valid_path(site.path)) return false;
  return true;
}

bool paths_valid(const ModDependencyGraph&) { return true; }  // its records hold no path

bool paths_valid(const DefinitionDependencyGraph& graph) {
  for (const auto& node : graph.nodes)
    if (!valid_path(node.path)) return false;
  for (const auto& edge : graph.edges)
    for (const auto& site : edge.sites)
      if (!valid_path(site.path)) return false;
  return true;
}

// The overloads of paths_valid, node_json and edge_json are chosen by the graph's record types. A
// new graph type needs all three, declared above this template so that the calls in it can find
// them.
template <typename Graph>
std::expected<std::string, std::string> graph_json(const Graph& graph) {
  // Runs before any record is converted, so one bad path in a node or a site fails the whole graph
  // and no partial text is returned.
  if (!paths_valid(graph)) return std::unexpected(std::string(kInvalidPath));
  Json nodes = Json::array();
  for (const auto& node : graph.nodes) nodes.push_back(node_json(node));
  Json edges = Json::array();
  for (const auto& edge : graph.edges) edges.push_back(edge_json(edge));
  // "nodes" is inserted before "edges", which fixes their order in the text. A graph without
  // records still gets both keys, with empty arrays.
  Json document = Json::object();
  document["nodes"] = std::move(nodes);
  document["edges"] = std::move(edges);
  return game::eu4::base::snapshot::pretty_json_text(document);
}

}  // namespace

std::expected<std::string, std::string> call_graph_json(const CallGraph& graph) { return graph_json(graph); }

std::expected<std::string, std::string> mod_dependency_graph_json(const ModDependencyGraph& graph) {
  return graph_json(graph);
}

std::expected<std::string, std::string> definition_dependency_graph_json(const DefinitionDependencyGraph& graph) {
  return graph_json(graph);
}

}  // namespace kelm::graph::export_
