#include "kelm_lsp/server/backend.h"

#include <fmt/format.h>


namespace kelm_lsp {

void ServerBackend::log(LogType type, std::string_view message) {
  writer_.send(encode(notification_message(
      "window/logMessage", {{"type", static_cast<int>(type)}, {"message", std::string(message)}})));
}

void ServerBackend::publish_diagnostics(nlohmann::json params) {
  writer_.publish(encode(notification_message("textDocument/publishDiagnostics", std::move(params))));
}

void ServerBackend::request_editor(std::string_view method, nlohmann::json params) {
  writer_.send(encode(request_message(next_request_id_++, method, std::move(params))));
}

}  // namespace kelm_lsp
