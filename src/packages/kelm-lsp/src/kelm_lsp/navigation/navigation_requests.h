#pragma once
// The handlers of textDocument/definition and textDocument/references. Both hold the state's
// read lock while they compute: they read the snapshot and the open document's text together.

#include "kelm_lsp/rpc/message.h"
#include "kelm_lsp/server/backend.h"

#include <nlohmann/json.hpp>

#include <expected>

namespace kelm_lsp {

std::expected<nlohmann::json, RpcError> handle_definition(ServerBackend& server, const MessageContext& message);
std::expected<nlohmann::json, RpcError> handle_references(ServerBackend& server, const MessageContext& message);

}  // namespace kelm_lsp
