/*
 * Turns a hover message into owned inputs, a task on the blocking pool and a second look at the
 * document. The first read of the state fills HoverInputs and yields the version; the task runs
 * compute_hover on those inputs; then holds_text decides whether the result still fits. An edit
 * made in the meantime turns the answer into null.
 */
#include "kelm_lsp/hover/hover_request.h"

#include "kelm_lsp/hover/compute_hover.h"
#include "kelm_lsp/server/locations.h"
#include "kelm_lsp/uri/file_uri.h"
#include "kelm_lsp/workspace/deepest_scan_target.h"
#include "kelm_lsp/workspace/workspace_snapshot.h"

#include <memory>

namespace kelm_lsp {
namespace {

using kelm::game::eu4::editor::position::Position;
using kelm::model::game_path::GamePathBuf;

// Compares the text as well as the version, since a document closed and opened again can carry the
// same version number over other text.
bool holds_text(const ServerState& state, const std::string& uri, std::int32_t version, const std::string& text) {
  const auto it = state.documents.find(uri);
  return it != state.documents.end() && it->second.version == version && it->second.text && *it->second.text == text;
}

}  // namespace

std::expected<nlohmann::json, RpcError> handle_hover(ServerBackend& server, const MessageContext& message) {
  const std::string uri = message.params.at("textDocument").at("uri").get<std::string>();
  const auto& at = message.params.at("position");
  const Position position{at.at("line").get<std::uint32_t>(), at.at("character").get<std::uint32_t>()};
  auto path = uri_to_file_path(uri);
  if (!path) return nullptr;

  auto inputs = std::make_shared<HoverInputs>();
  inputs->path = std::move(*path);
  inputs->position = position;
  // Fills the inputs in one read, so text, version, encoding and snapshot belong together. An
  // unknown document, or one without text, gives no version and ends in null.
  const auto version = server.state.read([&](const ServerState& state) -> std::optional<std::int32_t> {
    const auto it = state.documents.find(uri);
    if (it == state.documents.end() || !it->second.text) return std::nullopt;
    inputs->text = *it->second.text;
    inputs->encoding = state.position_encoding;
    inputs->snapshot = state.snapshot;
    if (const auto target = deepest_scan_target(state.targets, inputs->path))
      if (auto game_path = GamePathBuf::from_physical(target->path, inputs->path)) inputs->game_path = std::move(*game_path);
    return it->second.version;
  });
  if (!version) return nullptr;
  inputs->schema = server.schema_slot.read([](const SchemaSlot& slot) { return slot; });

  std::optional<HoverAnswer> answer;
  try {
    // The task shares the inputs instead of taking them, because the text is needed again for the
    // check below. `get()` waits for the task and rethrows what it threw, which the catch turns
    // into the error reply.
    answer = server
                 .run_blocking([&server, inputs = std::shared_ptr<const HoverInputs>(inputs)] {
                   auto hover = compute_hover(*inputs);
                   server.hover_computed(inputs->text);
                   return hover;
                 })
                 .get();
  } catch (...) {
    return std::unexpected(RpcError{error_code::kInternalError, "Internal error"});
  }
  const bool current =
      server.state.read([&](const ServerState& state) { return holds_text(state, uri, *version, inputs->text); });
  if (!current || !answer) return nullptr;
  return nlohmann::json{{"contents", {{"kind", "markdown"}, {"value", std::move(answer->markdown)}}},
                        {"range", to_json(answer->range)}};
}

}  // namespace kelm_lsp
