/*
 * Writes a semantic graph either as one JSON file or as HTML pages with the graph embedded as
 * JSON. A graph above the node limit is split: an index page shows the family and its files, and
 * one page per contributor file shows that file's subtree with its direct neighbours. The split
 * first maps node ids to positions, then assigns nodes to file pages, then edges to pages, and
 * each step reads the result of the one before. The maps in between hold views into the artifact's
 * strings, so the artifact must stay alive and unchanged until the pages, which own copies, are
 * built.
 */
#include "kelm/graph/semantic/semantic_graph_files.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "kelm/graph/export/graph_files.h"
#include "kelm/graph/semantic/semantic_graph_json.h"
#include "kelm/graph/semantic/semantic_page_template.h"

namespace kelm::graph::semantic {
namespace {

using NodeIndex = std::unordered_map<std::string_view, std::size_t>;  // id -> position in the artifact

// Carries over the family id and the toggle defaults, so that split pages start with the same
// settings as the whole graph; nodes and edges are left for the caller to fill.
SemanticGraphArtifact empty_like(const SemanticGraphArtifact& artifact) {
  SemanticGraphArtifact page;
  page.family_id = artifact.family_id;
  page.defaults = artifact.defaults;
  return page;
}

// Takes the one-based number: position 0 in `members` is passed as 1 and gives a name ending in
// "00001.html". The path is relative to the output directory.
std::string file_page_path(std::size_t number) { return fmt::format("{}/{:05}.html", kFilePagesDirectory, number); }

// The nodes below each contributor file along the contains edges (the file itself first), and
// the page number of every node in a file's subtree.
struct Subtrees {
  // The outer position is the zero-based page number that `page_of` stores and `edges_per_page`
  // uses for its lists.
  std::vector<std::vector<std::size_t>> members;  // per file page, positions in the artifact
  std::unordered_map<std::string_view, std::size_t> page_of;
};

// Walks down from each contributor file with an explicit stack. Pages are numbered in artifact
// order, and every contributor file takes a number.
Subtrees file_subtrees(const SemanticGraphArtifact& artifact, const NodeIndex& index) {
  std::unordered_map<std::string_view, std::vector<std::string_view>> children;
  for (const auto& edge : artifact.edges)
    if (edge.kind == SemanticEdgeKind::Contains) children[edge.from].push_back(edge.to);
  Subtrees out;
  for (std::size_t i = 0; i < artifact.nodes.size(); ++i) {
    if (artifact.nodes[i].kind != SemanticNodeKind::ContributorFile) continue;
    const std::size_t page = out.members.size();
    std::vector<std::size_t>& members = out.members.emplace_back();
    std::vector<std::string_view> pending = {artifact.nodes[i].id};
    while (!pending.empty()) {
      const std::string_view id = pending.back();
      pending.pop_back();
      const auto at = index.find(id);
      // The index is checked first, so an id without a node never enters `page_of`. The failed
      // emplace stops cycles and repeats: a node reachable from two files stays on the page of the
      // first one walked.
      if (at == index.end() || !out.page_of.emplace(id, page).second) continue;
      members.push_back(at->second);
      if (const auto below = children.find(id); below != children.end())
        pending.insert(pending.end(), below->second.begin(), below->second.end());
    }
  }
  return out;
}

// Keeps only the top level of the graph. Definitions and blocks appear on the file pages, which
// the links lead to.
SemanticPage index_page(const SemanticGraphArtifact& artifact, const Subtrees& subtrees) {
  SemanticPage page{"index.html", empty_like(artifact), {}};
  for (const auto& node : artifact.nodes) {
    if (node.kind != SemanticNodeKind::Family && node.kind != SemanticNodeKind::ContributorFile) continue;
    page.artifact.nodes.push_back(node);
    if (const auto at = subtrees.page_of.find(node.id); at != subtrees.page_of.end())
      page.links.emplace(node.id, file_page_path(at->second + 1));
  }
  for (const auto& edge : artifact.edges) {
    // `page_of` also holds definitions and blocks, so the id prefix is needed to leave out
    // overrides between definitions.
    const bool between_files = subtrees.page_of.contains(edge.from) && subtrees.page_of.contains(edge.to) &&
                               edge.kind == SemanticEdgeKind::Overrides &&
                               edge.from.starts_with("file:") && edge.to.starts_with("file:");
    if (between_files || (edge.kind == SemanticEdgeKind::Contains && edge.to.starts_with("file:")))
      page.artifact.edges.push_back(edge);
  }
  return page;
}

// The edges with an end on each file page, in edge order, by one pass over the edges.
std::vector<std::vector<std::size_t>> edges_per_page(const SemanticGraphArtifact& artifact, const Subtrees& subtrees) {
  std::vector<std::vector<std::size_t>> out(subtrees.members.size());
  for (std::size_t e = 0; e < artifact.edges.size(); ++e) {
    const auto from = subtrees.page_of.find(artifact.edges[e].from);
    const auto to = subtrees.page_of.find(artifact.edges[e].to);
    if (from != subtrees.page_of.end()) out[from->second].push_back(e);
    // The target's page is added only when it differs from the source's page, otherwise an inner
    // edge would appear twice.
    if (to != subtrees.page_of.end() && (from == subtrees.page_of.end() || to->second != from->second))
      out[to->second].push_back(e);
  }
  return out;
}

// Shows the file's own subtree plus the node at the far end of each edge that leaves it. Links are
// relative to the file pages' directory, so the index is one level up and other file pages are
// bare names.
SemanticPage file_page(const SemanticGraphArtifact& artifact, const NodeIndex& index, const Subtrees& subtrees,
                       std::span<const std::size_t> edges, std::size_t number) {
  SemanticPage page{file_page_path(number + 1), empty_like(artifact), {{"", "../index.html"}}};
  std::vector<std::size_t> shown = subtrees.members[number];
  std::unordered_set<std::string_view> others;  // the far ends of this page's edges
  for (const std::size_t e : edges) {
    const SemanticGraphEdge& edge = artifact.edges[e];
    page.artifact.edges.push_back(edge);
    for (const std::string_view end : {std::string_view(edge.from), std::string_view(edge.to)}) {
      const auto elsewhere = subtrees.page_of.find(end);
      // Ends on this page are already in `shown`. Skipping them here and repeated far ends below
      // keeps each node on the page once.
      if (elsewhere != subtrees.page_of.end() && elsewhere->second == number) continue;
      if (!others.insert(end).second) continue;
      if (const auto at = index.find(end); at != index.end()) shown.push_back(at->second);
      // A far end in another file's subtree links to that file's page, even when it is a
      // definition or a block. Ends outside all subtrees get no link unless they are family nodes.
      if (elsewhere != subtrees.page_of.end()) page.links.emplace(end, fmt::format("{:05}.html", elsewhere->second + 1));
      else if (end.starts_with("family:")) page.links.emplace(end, "../index.html");
    }
  }
  // In artifact order, so that the page's node list stays ordered by id.
  std::ranges::sort(shown);
  for (const std::size_t i : shown) page.artifact.nodes.push_back(artifact.nodes[i]);
  return page;
}

}  // namespace

// The limit is inclusive: a graph of exactly `node_limit` nodes stays on one page without links.
// Otherwise the index comes first, followed by the file pages in number order.
std::vector<SemanticPage> split_semantic_pages(const SemanticGraphArtifact& artifact, std::size_t node_limit) {
  std::vector<SemanticPage> pages;
  if (artifact.nodes.size() <= node_limit) {
    pages.push_back({"index.html", artifact, {}});
    return pages;
  }
  NodeIndex index;
  for (std::size_t i = 0; i < artifact.nodes.size(); ++i) index.emplace(artifact.nodes[i].id, i);
  const Subtrees subtrees = file_subtrees(artifact, index);
  const auto edges = edges_per_page(artifact, subtrees);
  pages.push_back(index_page(artifact, subtrees));
  for (std::size_t number = 0; number < subtrees.members.size(); ++number)
    pages.push_back(file_page(artifact, index, subtrees, edges[number], number));
  return pages;
}


// Works character by character, so the ampersands it writes are not escaped again: "a<b" becomes
// "a&lt;b". Quotes are covered too, which lets the result stand in a quoted attribute value.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

// The links as a JSON object that can sit in a script element: every "<" escaped.
std::string links_json(const std::map<std::string, std::string>& links) {
  // Compact output; invalid UTF-8 is replaced, because the default error handler would throw.
  const std::string text = nlohmann::json(links).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '<') out += "\\u003c";
    else out += c;
  }
  return out;
}

}  // namespace

// The template is scanned once and the fills are appended, never scanned again: nothing in the
// data can be taken for a placeholder.
std::expected<std::string, std::string> semantic_graph_page(const SemanticGraphArtifact& artifact,
                                                            const std::map<std::string, std::string>& links) {
  const std::string_view page = semantic_page_template();
  const std::string family = escape_html(artifact.family_id);
  std::string out;
  // Only a starting size; the string grows as the JSON is appended.
  out.reserve(page.size() + 2 * family.size());
  std::size_t pos = 0;
  while (pos < page.size()) {
    const std::size_t at = page.find("__", pos);
    // `pos` still marks the start of the unread tail, which is appended after the loop.
    if (at == std::string_view::npos) break;
    out.append(page.substr(pos, at - pos));
    const std::string_view rest = page.substr(at);
    if (rest.starts_with(kFamilyPlaceholder)) {
      out += family;
      pos = at + kFamilyPlaceholder.size();
    } else if (rest.starts_with(kJsonPlaceholder)) {
      if (auto json = append_semantic_graph_json(out, artifact, JsonLayout::ScriptEmbedded); !json)
        return std::unexpected(json.error());
      pos = at + kJsonPlaceholder.size();
    } else if (rest.starts_with(kLinksPlaceholder)) {
      out += links_json(links);
      pos = at + kLinksPlaceholder.size();
    } else {
      // A "__" that starts no known placeholder is ordinary template text; it is copied and
      // stepped over so that the scan moves on.
      out += "__";
      pos = at + 2;
    }
  }
  out.append(page.substr(pos));
  return out;
}

// The text is built completely before the file is written, so a serialisation error returns
// without touching the path.
std::expected<void, std::string> write_semantic_graph_json(const std::filesystem::path& path,
                                                           const SemanticGraphArtifact& artifact) {
  std::string text;
  if (auto json = append_semantic_graph_json(text, artifact, JsonLayout::Pretty); !json)
    return std::unexpected(json.error());
  return export_::write_text_file(path, text);
}

std::expected<void, std::string> write_semantic_graph_html(const std::filesystem::path& dir,
                                                           const SemanticGraphArtifact& artifact) {
  // Pages of an earlier, larger run of this family must not outlive it.
  std::error_code ec;
  // Must run before the loop, which writes the new pages into the same directory. On a first run
  // there is nothing to remove, and that is not an error.
  std::filesystem::remove_all(dir / kFilePagesDirectory, ec);
  for (const SemanticPage& page : split_semantic_pages(artifact)) {
    const auto text = semantic_graph_page(page.artifact, page.links);
    if (!text) return std::unexpected(text.error());
    const std::filesystem::path path = dir / page.relative_path;
    // The file pages' directory was removed above and has to be made again; for the index page the
    // parent is `dir` itself.
    std::filesystem::create_directories(path.parent_path(), ec);
    // The first failure ends the run, and pages written before it stay on disk.
    if (auto written = export_::write_text_file(path, *text); !written) return written;
  }
  return {};
}

}  // namespace kelm::graph::semantic
