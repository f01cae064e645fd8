/*
 * Sends log messages and diagnostics through the message writer and rebuilds the workspace
 * snapshot. Logs go by send, at once into the queue; diagnostics go by publish, which holds them
 * until publications are released.
 */
#include "server/backend.h"

#include <fmt/format.h>

#include <exception>

namespace kelm_lsp {

void ServerBackend::log(LogType type, std::string_view message) {
  writer_.send(encode(notification_message(
      "window/logMessage", {{"type", static_cast<int>(type)}, {"message", std::string(message)}})));
}

void ServerBackend::publish_diagnostics(nlohmann::json params) {
  writer_.publish(encode(notification_message("textDocument/publishDiagnostics", std::move(params))));
}

void ServerBackend::refresh_workspace() {
  if (!build_) return;
  // The build works on its own copies of the targets and the schema slot.
  auto targets = state.read([](const ServerState& s) { return s.targets; });
  auto schema = schema_slot.read([](const SchemaSlot& slot) { return slot; });
  auto built = run_blocking([this, targets = std::move(targets), schema = std::move(schema)] {
    return build_(targets, schema, abandoned_);
  });
  std::shared_ptr<const WorkspaceSnapshot> snapshot;
  try {
    snapshot = built.get();
  } catch (const std::exception& e) {
    if (!abandoned_) log(LogType::Error, fmt::format("kelm lsp failed to build workspace candidates: {}", e.what()));
    return;
  }
  // A null result, like a failed build, leaves the previous snapshot in place.
  if (snapshot) state.write([&](ServerState& s) { s.snapshot = std::move(snapshot); });
}

}  // namespace kelm_lsp
