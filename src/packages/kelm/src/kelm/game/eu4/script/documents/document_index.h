#pragma once
// The semantic index of a set of loaded text documents: the index of their script files, one
// document record per document (sorted by path, then mod), and the definitions, rows,
// properties and issues of the localisation, CSV and JSON documents in document order.

#include <vector>

#include "kelm/game/eu4/script/documents/text_document.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::game::eu4::script::documents {

// Copies what it keeps; the documents stay as they are.
[[nodiscard]] model::semantic::SemanticIndex build_semantic_index_from_documents(
    const std::vector<TextDocument>& documents);

// The same index, moving out of the documents instead of copying.
[[nodiscard]] model::semantic::SemanticIndex build_semantic_index_from_owned_documents(
    std::vector<TextDocument>&& documents);

}  // namespace kelm::game::eu4::script::documents
