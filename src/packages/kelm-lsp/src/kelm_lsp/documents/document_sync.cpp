/*
 * Keeps the server's copy of each open document in step with the editor's notifications. Open and
 * change store the text under the write lock and then post a publication carrying its own copy;
 * save may replace the text and posts a workspace refresh; close forgets the document. A ranged
 * change that cannot be placed leaves the text unknown, and no publication starts from it until a
 * whole text arrives.
 */
#include "kelm_lsp/documents/document_sync.h"

#include "kelm_lsp/diagnostics/publish.h"
#include "kelm_lsp/uri/file_uri.h"

namespace kelm_lsp {
namespace {

using kelm::game::eu4::editor::position::PositionEncoding;

std::string uri_of(const nlohmann::json& params) { return params.at("textDocument").at("uri").get<std::string>(); }

// The task owns its URI and text, since it may run after the handler has returned. The server is
// held by reference and must outlive the task.
void start_publication(ServerBackend& server, std::string uri, std::string text) {
  server.post([&server, uri = std::move(uri), text = std::move(text)] { publish_document_diagnostics(server, uri, text); });
}

std::optional<std::size_t> offset_of(std::string_view text, ContentChange::Place place, PositionEncoding encoding) {
  return kelm::game::eu4::editor::position::byte_offset(text, place.line, place.character, encoding);
}

ContentChange::Place place_of(const nlohmann::json& position) {
  return {position.at("line").get<std::uint32_t>(), position.at("character").get<std::uint32_t>()};
}

}  // namespace

ContentChange ContentChange::from_json(const nlohmann::json& change) {
  ContentChange out;
  out.text = change.at("text").get<std::string>();
  const auto range = change.find("range");
  // An explicit null range means the same as none: the text replaces the whole document.
  if (range != change.end() && !range->is_null())
    out.range = std::pair{place_of(range->at("start")), place_of(range->at("end"))};
  return out;
}

void apply_content_change(std::optional<std::string>& text, const ContentChange& change, PositionEncoding encoding) {
  if (!change.range) {
    text = change.text;
    return;
  }
  // With no base to edit, the text stays unknown; a whole-text change, a save carrying text or a
  // new open restores it.
  if (!text) return;
  // Both ends are converted against the text before the edit, so they must be computed before the
  // replacement.
  const auto start = offset_of(*text, change.range->first, encoding);
  const auto end = offset_of(*text, change.range->second, encoding);
  if (!start || !end || *start > *end) {
    text.reset();
    return;
  }
  text->replace(*start, *end - *start, change.text);
}

void handle_did_open(ServerBackend& server, const MessageContext& message) {
  const auto& document = message.params.at("textDocument");
  std::string uri = document.at("uri").get<std::string>();
  std::string text = document.at("text").get<std::string>();
  const auto version = document.at("version").get<std::int32_t>();
  // The state gets copies here, as both strings are moved into the publication afterwards. Opening
  // a URI again replaces its entry.
  server.state.write([&](ServerState& state) { state.documents.insert_or_assign(uri, OpenDocument{text, version}); });
  start_publication(server, std::move(uri), std::move(text));
}

void handle_did_change(ServerBackend& server, const MessageContext& message) {
  std::string uri = uri_of(message.params);
  const auto version = message.params.at("textDocument").at("version").get<std::int32_t>();
  // Read whole before the lock: malformed params change nothing.
  std::vector<ContentChange> changes;
  for (const auto& change : message.params.at("contentChanges")) changes.push_back(ContentChange::from_json(change));
  auto text = server.state.write([&](ServerState& state) -> std::optional<std::string> {
    const auto it = state.documents.find(uri);
    if (it == state.documents.end()) return std::nullopt;
    OpenDocument& document = it->second;
    // A version that is not newer changes nothing, though the text already held is still returned
    // and published.
    if (version > document.version) {
      document.version = version;
      // Order matters: each range refers to the text left by the change before it.
      for (const auto& change : changes) apply_content_change(document.text, change, state.position_encoding);
    }
    return document.text;
  });
  if (text) start_publication(server, std::move(uri), std::move(*text));
}

void handle_did_save(ServerBackend& server, const MessageContext& message) {
  const std::string uri = uri_of(message.params);
  const auto saved = message.params.find("text");
  if (saved != message.params.end() && saved->is_string()) {
    std::string text = saved->get<std::string>();
    server.state.write([&](ServerState& state) {
      const auto it = state.documents.find(uri);
      // The version stays as it was, since a save is not an edit. This also mends a text that had
      // become unknown.
      if (it != state.documents.end()) it->second.text = std::move(text);
    });
  }
  // Off the documents lane: later notifications are handled while the workspace builds. A URI
  // that names no local file asks for a whole build: what it saved is unknown.
  std::vector<std::filesystem::path> written;
  if (auto path = uri_to_file_path(uri)) written.push_back(std::move(*path));
  // Mutable, because the paths captured by the task are moved on into the refresh.
  server.post([&server, written = std::move(written)]() mutable { server.refresh_workspace(std::move(written)); });
}

void handle_did_close(ServerBackend& server, const MessageContext& message) {
  const std::string uri = uri_of(message.params);
  // A publication still computing finds no document at its last check and sends nothing.
  server.state.write([&](ServerState& state) { state.documents.erase(uri); });
}

}  // namespace kelm_lsp
