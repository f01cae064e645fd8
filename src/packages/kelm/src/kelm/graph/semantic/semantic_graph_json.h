#pragma once
// The JSON text of a semantic graph, written straight into a buffer: a family of events holds
// hundreds of thousands of evidence items, too many to build as a document first. Absent
// optional members and empty evidence lists are left out, never written as null.

#include <expected>
#include <string>

#include "kelm/graph/semantic/semantic_graph.h"

namespace kelm::graph::semantic {

enum class JsonLayout {
  Pretty,  // two spaces per level, one member or element a line
  // No white space outside strings, and every "<" written as "\u003c", so that the text can sit
  // inside a script element of a page and never close it.
  ScriptEmbedded,
};

// Appends the JSON text of `artifact` to `out`, without a line feed after the last brace. Fails
// with "semantic graph text is not valid UTF-8" and leaves `out` as it was when some text of the
// artifact is not UTF-8.
std::expected<void, std::string> append_semantic_graph_json(std::string& out, const SemanticGraphArtifact& artifact,
                                                            JsonLayout layout);

}  // namespace kelm::graph::semantic
