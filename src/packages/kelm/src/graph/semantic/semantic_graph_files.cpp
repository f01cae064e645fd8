/*
 * Renders a semantic graph as JSON text or as an HTML page and hands the finished text to the file
 * writer. The page comes from a template whose placeholders are replaced by the escaped family id
 * and by JSON laid out for embedding in a script. Errors from the JSON step are returned before
 * the writer is called, so they leave an existing file as it was.
 */
#include "graph/semantic/semantic_graph_files.h"

#include "graph/export/graph_files.h"
#include "graph/semantic/semantic_graph_json.h"
#include "graph/semantic/semantic_page_template.h"

namespace kelm::graph::semantic {

// Each input byte is looked at once, so the "&" of an added reference is not escaped again: "a<b"
// becomes "a&lt;b". The bytes of multi-byte UTF-8 characters match no case and pass through
// unchanged.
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

// The template is scanned once and the fills are appended, never scanned again: nothing in the
// data can be taken for a placeholder.
std::expected<std::string, std::string> semantic_graph_page(const SemanticGraphArtifact& artifact) {
  const std::string_view page = semantic_page_template();
  const std::string family = escape_html(artifact.family_id);
  std::string out;
  // Only a first estimate: the embedded JSON is not counted, and the string grows as it is
  // appended.
  out.reserve(page.size() + 2 * family.size());
  std::size_t pos = 0;
  while (pos < page.size()) {
    // Both placeholders are looked for only where "__" occurs, so a new one must begin with it
    // too.
    const std::size_t at = page.find("__", pos);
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
    } else {
      // An ordinary double underscore in the template is copied as it stands, and moving past it
      // keeps the loop advancing.
      out += "__";
      pos = at + 2;
    }
  }
  out.append(page.substr(pos));
  return out;
}

std::expected<void, std::string> write_semantic_graph_json(const std::filesystem::path& path,
                                                           const SemanticGraphArtifact& artifact) {
  std::string text;
  if (auto json = append_semantic_graph_json(text, artifact, JsonLayout::Pretty); !json)
    return std::unexpected(json.error());
  return export_::write_text_file(path, text);
}

std::expected<void, std::string> write_semantic_graph_html(const std::filesystem::path& path,
                                                           const SemanticGraphArtifact& artifact) {
  const auto page = semantic_graph_page(artifact);
  if (!page) return std::unexpected(page.error());
  return export_::write_text_file(path, *page);
}

}  // namespace kelm::graph::semantic
