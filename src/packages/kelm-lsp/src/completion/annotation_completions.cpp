#include "completion/annotation_completions.h"

namespace kelm_lsp {

// Stub until the annotation completions land: no cursor lies inside an annotation.
std::optional<std::vector<CompletionCandidate>> annotation_completions(std::string_view, std::size_t) {
  return std::nullopt;
}

}  // namespace kelm_lsp
