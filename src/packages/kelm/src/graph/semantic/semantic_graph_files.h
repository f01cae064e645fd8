#pragma once
// The two files of a semantic graph: "semantic-graph.json" for tools and "index.html", a page
// that embeds the same data and browses it as a collapsible tree. Each is built in memory and
// written by one call that creates or truncates the file; no directory is created and no
// temporary file is used. A text that is not UTF-8 fails the write and writes nothing.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "graph/semantic/semantic_graph.h"

namespace kelm::graph::semantic {

inline constexpr std::string_view kSemanticGraphJsonFile = "semantic-graph.json";
inline constexpr std::string_view kSemanticGraphHtmlFile = "index.html";

std::expected<void, std::string> write_semantic_graph_json(const std::filesystem::path& path,
                                                           const SemanticGraphArtifact& artifact);
std::expected<void, std::string> write_semantic_graph_html(const std::filesystem::path& path,
                                                           const SemanticGraphArtifact& artifact);

// The page's text: the template with the escaped family id and the embedded JSON filled in.
std::expected<std::string, std::string> semantic_graph_page(const SemanticGraphArtifact& artifact);

// "&", "<", ">", the double quote and the apostrophe as character references.
std::string escape_html(std::string_view text);

}  // namespace kelm::graph::semantic
