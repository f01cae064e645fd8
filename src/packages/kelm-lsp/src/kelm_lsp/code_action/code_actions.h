#pragma once
// textDocument/codeAction: quick fixes that create a missing localisation key's stub (a command
// the editor carries out) and that apply the parser's syntax repairs to the open text.

#include "kelm/game/eu4/editor/position/position.h"
#include "kelm_lsp/rpc/message.h"
#include "kelm_lsp/server/backend.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelm_lsp {

struct CodeActionRequest {
  std::string uri;
  std::uint32_t start_line = 0;  // of the request range
  std::uint32_t end_line = 0;
  nlohmann::json diagnostics = nlohmann::json::array();  // as the editor sent them back
  std::optional<std::vector<std::string>> only;

  // Throws nlohmann's exceptions for malformed params.
  static CodeActionRequest from_json(const nlohmann::json& params);
};

// The actions in answer order (stubs, each repair, all safe repairs), or null when there is
// none. `text` is the open document's text, null when it is not open or its text is unknown.
nlohmann::json code_actions(const CodeActionRequest& request, std::span<const ScanTarget> targets,
                            const std::string* text, kelm::game::eu4::editor::position::PositionEncoding encoding);

std::expected<nlohmann::json, RpcError> handle_code_action(ServerBackend& server, const MessageContext& message);

}  // namespace kelm_lsp
