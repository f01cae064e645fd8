#pragma once
// Graphviz DOT texts of the three runtime graphs: lines joined by a line feed, none after the
// closing brace, so two texts of one graph are equal byte for byte. Every text written between
// double quotes is escaped, ids too: mod ids, names and paths come from the mods.

#include <string>
#include <string_view>

#include "kelm/graph/export/runtime_graphs.h"

namespace kelm::graph::export_ {

// Backslashes doubled, then double quotes escaped.
std::string escape_dot_text(std::string_view text);

std::string call_graph_dot(const CallGraph& graph);
std::string mod_dependency_graph_dot(const ModDependencyGraph& graph);
std::string definition_dependency_graph_dot(const DefinitionDependencyGraph& graph);

}  // namespace kelm::graph::export_
