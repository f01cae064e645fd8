/*
 * Answers every completion request with an empty JSON array and offers no built-in candidates.
 */
#include "completion/completion.h"

namespace kelm_lsp {

std::vector<CompletionCandidate> builtin_completion_candidates() { return {}; }

std::expected<nlohmann::json, RpcError> handle_completion(ServerBackend&, const MessageContext&) {
  return nlohmann::json::array();
}

}  // namespace kelm_lsp
