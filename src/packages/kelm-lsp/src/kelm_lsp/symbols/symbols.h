#pragma once
// textDocument/documentSymbol and workspace/symbol: the indexed workspace's symbols of one
// file, or those whose name or container holds a query, as of the last workspace build.

#include "kelm_lsp/rpc/message.h"
#include "kelm_lsp/server/backend.h"

#include <expected>

namespace kelm_lsp {

// The flat list of the file's symbols sorted by name; null without an indexed workspace or for
// a document outside every scan target.
std::expected<nlohmann::json, RpcError> handle_document_symbol(ServerBackend& server, const MessageContext& message);

// At most 500 symbols in name order; null before the first workspace build.
std::expected<nlohmann::json, RpcError> handle_workspace_symbol(ServerBackend& server, const MessageContext& message);

}  // namespace kelm_lsp
