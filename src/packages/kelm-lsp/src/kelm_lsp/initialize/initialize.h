#pragma once
// The two lifecycle handlers that set the server up: `initialize` (targets, options, position
// encoding, schema, capabilities) and `initialized` (the first workspace refresh).

#include "kelm/game/eu4/editor/position/position.h"
#include "kelm/game/eu4/editor/schema/editor_schema.h"
#include "kelm_lsp/rpc/message.h"
#include "kelm_lsp/server/backend.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <string>

namespace kelm_lsp {

std::expected<nlohmann::json, RpcError> handle_initialize(ServerBackend& server, const MessageContext& message);
void handle_initialized(ServerBackend& server);

// UTF-8 when the editor lists "utf-8" among `capabilities.general.positionEncodings`.
kelm::game::eu4::editor::position::PositionEncoding negotiated_encoding(const nlohmann::json& params);

// The initialize result: capabilities only, with a position encoding only when it is UTF-8.
nlohmann::json initialize_result(kelm::game::eu4::editor::position::PositionEncoding encoding);

// The log line of a loaded pack; `task` is the time the schema task took as seen by the handler.
std::string rule_pack_log_line(const kelm::game::eu4::editor::schema::SchemaInfo& info,
                               std::chrono::nanoseconds task);

}  // namespace kelm_lsp
