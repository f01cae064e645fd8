#pragma once
// Completions inside an event-test annotation comment. When the cursor lies in one, these
// answer the completion request alone: nothing of the schema or the fallback lists is added.

#include "kelm_lsp/completion/completion_candidate.h"
#include "kelm_lsp/documents/document_tree.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace kelm_lsp {

// The candidates at byte `offset` of `text` (rank 2, kind 5, one per annotation completion);
// none when the cursor is not inside an annotation, so that the other sources answer. `tree`
// keeps the document's parse between requests; without one the text is parsed here.
std::optional<std::vector<CompletionCandidate>> annotation_completions(std::string_view text, const DocumentTree* tree,
                                                                      std::size_t offset);

}  // namespace kelm_lsp
