#pragma once
// textDocument/completion: annotation completions, else the schema's, else the fallback of the
// built-in candidates and the workspace's, sorted and cut to 200 items.

#include "completion/completion_candidate.h"
#include "rpc/message.h"
#include "server/backend.h"

#include <expected>
#include <vector>

namespace kelm_lsp {

// The built-in candidates from the catalogue's keyword and name lists, literals and snippets,
// sorted by rank and label with repeated (label, rank) pairs removed.
std::vector<CompletionCandidate> builtin_completion_candidates();

// Always answers an array of completion items.
std::expected<nlohmann::json, RpcError> handle_completion(ServerBackend& server, const MessageContext& message);

}  // namespace kelm_lsp
