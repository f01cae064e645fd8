#pragma once
// textDocument/completion: annotation completions, else the workspace's event ids at the value of
// an event's `id`, else the schema's, else the fallback of the built-in candidates and the
// workspace's, sorted and cut to 200 items.

#include "kelm_lsp/rpc/message.h"
#include "kelm_lsp/server/backend.h"

#include <expected>

namespace kelm_lsp {

// Always answers a completion list: {"isIncomplete", "items"}.
std::expected<nlohmann::json, RpcError> handle_completion(ServerBackend& server, const MessageContext& message);

}  // namespace kelm_lsp
