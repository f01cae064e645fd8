#pragma once
// The handler of textDocument/hover. It copies what the hover needs under the locks, computes
// on the blocking pool without any lock, and answers only when the document still holds the
// text it computed for.

#include "kelm_lsp/rpc/message.h"
#include "kelm_lsp/server/backend.h"

#include <nlohmann/json.hpp>

#include <expected>

namespace kelm_lsp {

// A hover task that fails answers the internal error (-32603, "Internal error"); every other
// failure answers null.
std::expected<nlohmann::json, RpcError> handle_hover(ServerBackend& server, const MessageContext& message);

}  // namespace kelm_lsp
