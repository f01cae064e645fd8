#pragma once
// The files of a semantic graph: "semantic-graph.json" for tools and "index.html", a page that
// embeds the same data and browses it as a collapsible tree (with a page per contributor file
// under "files/" for a large family). Each is built in memory and written by one call that
// creates or truncates the file; no temporary file is used. A text that is not UTF-8 fails the
// write.

#include <expected>
#include <cstddef>
#include <filesystem>
#include <map>
#include <vector>
#include <string>
#include <string_view>

#include "kelm/graph/semantic/semantic_graph.h"

namespace kelm::graph::semantic {

inline constexpr std::string_view kSemanticGraphJsonFile = "semantic-graph.json";
inline constexpr std::string_view kSemanticGraphHtmlFile = "index.html";

std::expected<void, std::string> write_semantic_graph_json(const std::filesystem::path& path,
                                                           const SemanticGraphArtifact& artifact);
// A family's page is split when it is large. A browser opens a page of a few thousand nodes at
// once, but not one of hundreds of thousands (a whole family of events with every block), so a
// family above `kOnePageNodeLimit` nodes gets an index page with the family and its contributor
// files, and one page per contributor file with what that file holds. Each page is still self-
// contained (it opens from the disk without a server); links join them.
inline constexpr std::size_t kOnePageNodeLimit = 20000;
inline constexpr std::string_view kFilePagesDirectory = "files";

struct SemanticPage {
  std::string relative_path;  // "index.html" or "files/00001.html"
  SemanticGraphArtifact artifact;
  // Node id -> the page that shows it, relative to this page, for the nodes shown elsewhere;
  // "" -> the index page, on file pages.
  std::map<std::string, std::string> links;
};

// One page for a family of at most `node_limit` nodes; else the index and one page per
// contributor file (in node order), each holding the file's subtree, the edges with an end in
// it and the nodes at the other ends of those edges.
std::vector<SemanticPage> split_semantic_pages(const SemanticGraphArtifact& artifact,
                                               std::size_t node_limit = kOnePageNodeLimit);

// Writes "index.html" (and the file pages of a large family) into `dir`.
std::expected<void, std::string> write_semantic_graph_html(const std::filesystem::path& dir,
                                                           const SemanticGraphArtifact& artifact);

// A page's text: the template with the escaped family id, the embedded JSON and the links to the
// family's other pages filled in.
std::expected<std::string, std::string> semantic_graph_page(const SemanticGraphArtifact& artifact,
                                                            const std::map<std::string, std::string>& links = {});

// "&", "<", ">", the double quote and the apostrophe as character references.
std::string escape_html(std::string_view text);

}  // namespace kelm::graph::semantic
