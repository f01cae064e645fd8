/*
 * Renders the call, mod-dependency and definition-dependency graphs as Graphviz DOT text. Each
 * renderer fills a list of lines, from the header through nodes and edges to the closing brace,
 * and joins them with line feeds. Small lookup functions turn node and edge kinds into shapes,
 * colours and words. Nodes and edges keep the order of the graph they came from, except that
 * definition nodes are grouped by mod.
 */
#include "kelm/graph/export/graph_dot.h"

#include <map>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"
#include "kelm/util/quote_escape.h"

namespace kelm::graph::export_ {
namespace {

// Both views point at string literals, so a style can be copied and kept freely.
struct NodeStyle {
  std::string_view shape;
  std::string_view fillcolor;
};

NodeStyle call_node_style(CallNodeKind kind) {
  switch (kind) {
    case CallNodeKind::Definition:
      return {"box", "lightskyblue"};
    case CallNodeKind::File:
      return {"note", "lightgoldenrod1"};
    case CallNodeKind::Unresolved:
      return {"diamond", "indianred1"};
    case CallNodeKind::DiscardableDefinition:
      return {"box", "gray80"};
    case CallNodeKind::MergeCandidateDefinition:
      return {"box", "khaki1"};
    // This case leaves the switch and shares the final return, which also gives any value outside
    // the enum a style.
    case CallNodeKind::OvershadowConflictDefinition:
      break;
  }
  return {"box", "tomato"};
}

NodeStyle mod_node_style(ModNodeKind kind) {
  switch (kind) {
    case ModNodeKind::Mod:
      return {"box", "lightskyblue"};
    case ModNodeKind::BaseGame:
      return {"box", "khaki1"};
    case ModNodeKind::MissingDependency:
      break;
  }
  return {"diamond", "indianred1"};
}

std::string_view call_edge_style(CallEdgeKind kind) {
  switch (kind) {
    case CallEdgeKind::Calls:
      return "solid";
    case CallEdgeKind::UnresolvedCall:
      return "dashed";
    case CallEdgeKind::Overrides:
      return "dotted";
    case CallEdgeKind::DeclaredDependencyHint:
      break;
  }
  return "bold";
}

// How a dependency was matched, in words; nothing for a crossing that needs no declaration (the
// base game).
std::string_view match_kind_words(DependencyMatchKind kind) {
  switch (kind) {
    case DependencyMatchKind::ModId:
      return "by mod id";
    case DependencyMatchKind::DescriptorName:
      return "by descriptor name";
    case DependencyMatchKind::None:
      break;
  }
  return "";
}

std::string call_edge_label(const CallGraphEdge& edge) {
  switch (edge.kind) {
    case CallEdgeKind::Calls:
      return "Calls";
    case CallEdgeKind::UnresolvedCall:
      return "UnresolvedCall";
    case CallEdgeKind::Overrides:
      return "Overrides";
    case CallEdgeKind::DeclaredDependencyHint:
      break;
  }
  // Only dependency hints get this far. A missing flag reads as undeclared; a declared edge
  // matched by ModId reads "declared (by mod id)", and one with match kind None just "declared".
  if (!edge.declared_dependency.value_or(false)) return "undeclared";
  const std::string_view how = edge.dependency_match_kind ? match_kind_words(*edge.dependency_match_kind) : "";
  return how.empty() ? std::string("declared") : fmt::format("declared ({})", how);
}

// The base game under the name the mod-dependency graph gives it, so that both drawings agree.
std::string_view contributor_label(std::string_view mod_id) {
  // The prefix is built once, on the first call. Only the label changes: node ids keep the full
  // mod id, so edges still find their nodes.
  static const std::string base_prefix = game::eu4::base::snapshot::base_game_mod_id("");
  return mod_id.starts_with(base_prefix) ? std::string_view("base-game") : mod_id;
}

// Symbol kind (or "file"), name, mod id and path, each escaped, joined by the DOT line break.
std::string call_node_label(const CallGraphNode& node) {
  std::string label;
  const auto add = [&](std::string_view part) {
    // A missing part adds neither text nor a line break, so an unresolved node, which has no mod
    // or path, shows just its kind and name.
    if (part.empty()) return;
    // This appends a backslash and the letter n, which DOT reads as a line break. It must stay
    // outside the escaping, which would double the backslash and show it as text.
    if (!label.empty()) label += "\\n";
    label += escape_dot_text(part);
  };
  add(node.symbol_kind.value_or("file"));
  add(node.name.value_or(""));
  add(contributor_label(node.mod_id.value_or("")));
  add(node.path.value_or(""));
  return label;
}

// Escapes the id but not the label, which the caller must pass already escaped because it may hold
// DOT line breaks.
std::string node_line(std::string_view id, NodeStyle style, std::string_view escaped_label) {
  return fmt::format("\t\"{}\" [shape={},style=filled,fillcolor=\"{}\",label=\"{}\"]", escape_dot_text(id),
                     style.shape, style.fillcolor, escaped_label);
}

std::string join_lines(const std::vector<std::string>& lines) { return fmt::format("{}", fmt::join(lines, "\n")); }

}  // namespace

std::string escape_dot_text(std::string_view text) { return util::escape_backslashes_and_quotes(text); }

std::string call_graph_dot(const CallGraph& graph) {
  std::vector<std::string> lines = {"digraph kelm_calls {", "\trankdir=LR;", "\tnode [fontname=\"monospace\"];"};
  for (const auto& node : graph.nodes)
    lines.push_back(node_line(node.id, call_node_style(node.kind), call_node_label(node)));
  for (const auto& edge : graph.edges)
    lines.push_back(fmt::format("\t\"{}\" -> \"{}\" [style={},label=\"{}\"]", escape_dot_text(edge.from),
                                escape_dot_text(edge.to), call_edge_style(edge.kind),
                                escape_dot_text(call_edge_label(edge))));
  lines.emplace_back("}");
  return join_lines(lines);
}

std::string mod_dependency_graph_dot(const ModDependencyGraph& graph) {
  std::vector<std::string> lines = {"digraph kelm_mod_deps {", "\trankdir=LR;", "\tnode [fontname=\"monospace\"];"};
  for (const auto& node : graph.nodes)
    lines.push_back(node_line(node.id, mod_node_style(node.kind), escape_dot_text(node.name)));
  for (const auto& edge : graph.edges) {
    // No match kind at all means "unmatched", while the kind None gives an empty label.
    const std::string_view label = edge.match_kind ? match_kind_words(*edge.match_kind) : "unmatched";
    lines.push_back(fmt::format("\t\"{}\" -> \"{}\" [label=\"{}\"]", escape_dot_text(edge.from),
                                escape_dot_text(edge.to), escape_dot_text(label)));
  }
  lines.emplace_back("}");
  return join_lines(lines);
}

std::string definition_dependency_graph_dot(const DefinitionDependencyGraph& graph) {
  std::vector<std::string> lines = {"digraph kelm_definition_deps {", "  rankdir=LR;"};
  // The keys and pointers refer into the graph's nodes, which stay unchanged while this runs. The
  // map puts the clusters in order of mod id.
  std::map<std::string_view, std::vector<const DefinitionGraphNode*>> by_mod;
  for (const auto& node : graph.nodes) by_mod[node.mod_id].push_back(&node);
  for (const auto& [mod_id, nodes] : by_mod) {
    const auto mod = escape_dot_text(mod_id);
    // Graphviz draws a box around a subgraph only when its name starts with "cluster". The doubled
    // brace is how fmt writes a single one.
    lines.push_back(fmt::format("  subgraph \"cluster_{}\" {{ label=\"{}\"; style=dashed;", mod, mod));
    for (const auto* node : nodes)
      lines.push_back(fmt::format("    \"{}\" [label=\"{}: {}\", shape=box];", escape_dot_text(node->id),
                                  escape_dot_text(node->symbol_kind), escape_dot_text(node->name)));
    lines.emplace_back("  }");
  }
  std::set<std::string_view> sources;
  // Collects the mods that refer to others but own no node here, each once and in sorted order.
  // Mods that already have a cluster are left out.
  for (const auto& edge : graph.edges)
    if (!by_mod.contains(edge.from_mod_id)) sources.insert(edge.from_mod_id);
  for (const auto source : sources) {
    const auto mod = escape_dot_text(source);
    // The "mod:" prefix must match the one on the edges below, or they would start from a
    // different node.
    lines.push_back(fmt::format("  \"mod:{}\" [label=\"{}\", shape=ellipse, style=dashed];", mod, mod));
  }
  for (const auto& edge : graph.edges) {
    // The count appears from two sites up: one site reads "refs", three read "refs ×3". The two
    // escaped bytes are the multiplication sign in UTF-8.
    const auto count = edge.sites.size() < 2 ? std::string() : fmt::format(" \xc3\x97{}", edge.sites.size());
    lines.push_back(fmt::format("  \"mod:{}\" -> \"{}\" [label=\"refs{}\"];", escape_dot_text(edge.from_mod_id),
                                escape_dot_text(edge.to_node_id), count));
  }
  lines.emplace_back("}");
  return join_lines(lines);
}

}  // namespace kelm::graph::export_
