#pragma once
// The JSON texts of the three runtime graphs: {"nodes": [...], "edges": [...]} with the records'
// members in field order, absent optional members left out, indented by two spaces and without
// a line feed after the closing brace.

#include <expected>
#include <string>

#include "kelm/graph/export/runtime_graphs.h"

namespace kelm::graph::export_ {

// Fail with "path contains invalid UTF-8 characters" when a record's path is not UTF-8.
std::expected<std::string, std::string> call_graph_json(const CallGraph& graph);
std::expected<std::string, std::string> mod_dependency_graph_json(const ModDependencyGraph& graph);
std::expected<std::string, std::string> definition_dependency_graph_json(const DefinitionDependencyGraph& graph);

}  // namespace kelm::graph::export_
