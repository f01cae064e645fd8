/*
 * Wraps what the server says unprompted into JSON-RPC messages and hands the text to the writer.
 * Diagnostics take a separate path: both publishing methods first go through record_publication,
 * which keeps one digest per URI under its own mutex, so that a conditional publication is
 * compared with the last one whichever method recorded it.
 */
#include "kelm_lsp/server/backend.h"

#include <fmt/format.h>


namespace kelm_lsp {

void ServerBackend::log(LogType type, std::string_view message) {
  writer_.send(encode(notification_message(
      "window/logMessage", {{"type", static_cast<int>(type)}, {"message", std::string(message)}})));
}

void ServerBackend::show_message(LogType type, std::string_view message) {
  writer_.send(encode(notification_message(
      "window/showMessage", {{"type", static_cast<int>(type)}, {"message", std::string(message)}})));
}

bool ServerBackend::record_publication(const nlohmann::json& params, bool only_if_changed) {
  const auto uri = params.find("uri");
  const auto diagnostics = params.find("diagnostics");
  // Without a string URI and a diagnostics member there is nothing to compare, so the message
  // counts as changed and leaves no record.
  if (uri == params.end() || !uri->is_string() || diagnostics == params.end()) return true;
  const std::size_t digest = std::hash<std::string>{}(diagnostics->dump());
  std::lock_guard lock(published_mutex_);
  const auto [it, fresh] = published_.try_emplace(uri->get<std::string>(), digest);
  // The first publication for a URI counts as changed, even with an empty list.
  if (fresh) return true;
  if (only_if_changed && it->second == digest) return false;
  it->second = digest;
  return true;
}

void ServerBackend::publish_diagnostics(nlohmann::json params) {
  record_publication(params, false);
  writer_.publish(encode(notification_message("textDocument/publishDiagnostics", std::move(params))));
}

bool ServerBackend::publish_diagnostics_if_changed(const nlohmann::json& params) {
  if (!record_publication(params, true)) return false;
  writer_.publish(encode(notification_message("textDocument/publishDiagnostics", params)));
  return true;
}

void ServerBackend::request_editor(std::string_view method, nlohmann::json params) {
  writer_.send(encode(request_message(next_request_id_++, method, std::move(params))));
}

}  // namespace kelm_lsp
