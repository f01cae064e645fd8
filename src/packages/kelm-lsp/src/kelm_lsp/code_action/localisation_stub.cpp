/*
 * Carries out the stub command in two stages. Under one read of the server state it finds the mod
 * that holds the document, takes the stub file's current text or creates the file, and builds an
 * edit that adds one entry at the end. Once that read is over, the edit goes to the editor as a
 * request of the server's own. The key is checked before any of this, since it is written into the
 * file as it stands.
 */
#include "kelm_lsp/code_action/localisation_stub.h"

#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/platform/fs/file.h"
#include "kelm_lsp/uri/file_uri.h"
#include "kelm_lsp/workspace/deepest_scan_target.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

namespace kelm_lsp {
namespace {

namespace position = kelm::game::eu4::editor::position;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kLanguageLine = "l_english:\n";
constexpr std::string_view kStubFile = "localisation/kelm_stubs_l_english.yml";

bool stub_defines_key(std::string_view text, std::string_view key) {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A blank line gives npos, which min turns into the line's size, so the whole line is removed
    // and nothing is cut past its end.
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    // The colon must follow the key directly: for the key "foo", a line starting "foo:0" matches
    // while one starting "foo_bar:0" does not.
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') return true;
    start = end + 1;
  }
  return false;
}

// The key is written unescaped before a colon and between quotes, so characters that would end it,
// close the quotes or start a new line are refused; "a b" and "a:0" both fail.
bool is_stub_key_text(std::string_view key) {
  return !key.empty() && key.find_first_of(" \t\r\n\":#") == std::string_view::npos;
}

nlohmann::json position_json(position::Position at) { return {{"line", at.line}, {"character", at.character}}; }

nlohmann::json text_edit(const std::string& uri, position::Position at, std::string text) {
  // Start and end are the same position, so the edit inserts and replaces nothing.
  const nlohmann::json range = {{"start", position_json(at)}, {"end", position_json(at)}};
  return {{"textDocument", {{"uri", uri}, {"version", nullptr}}},
          {"edits", {{{"range", range}, {"newText", std::move(text)}}}}};
}

// The stub file's text as the editor has it open, else as it is on disk; none when it does not
// exist.
std::optional<std::string> stub_text(const ServerState& state, const std::filesystem::path& file,
                                     const std::string& uri) {
  // The open buffer comes first because it may hold unsaved stubs, and the edit's position must
  // fit the text the editor has.
  if (const auto open = state.documents.find(uri); open != state.documents.end() && open->second.text)
    return open->second.text;
  if (const auto bytes = kelm::platform::fs::read_file_text(file))
    return std::string(kelm::game::eu4::text::decode_paradox_bytes(*bytes).view());
  return std::nullopt;
}

// The game reads a localisation file only when it starts with the byte-order mark, which no
// text edit can give: inserted as text it would stand in the buffer as a character of its own.
// So the new file is made on disk holding just the mark, which editors take as the file's
// encoding and keep when they save it; the edit then fills in the text.
bool create_with_byte_order_mark(const std::filesystem::path& file) {
  std::error_code ignored;
  // The error is dropped here because the write below decides the result.
  std::filesystem::create_directories(file.parent_path(), ignored);
  const auto mark = std::as_bytes(std::span(kByteOrderMark));
  return kelm::platform::fs::append_in_one_write(
             file, std::span(reinterpret_cast<const std::uint8_t*>(mark.data()), mark.size()))
      .has_value();
}

}  // namespace

std::optional<nlohmann::json> localisation_stub_edit(const std::string& uri, std::string_view text, std::string_view key,
                                                     position::PositionEncoding encoding) {
  if (stub_defines_key(text, key)) return std::nullopt;
  const std::string entry = fmt::format(" {}:0 \"{}\"\n", key, key);
  // For the key "foo", an empty text gets the line "l_english:" and then the entry, which begins "
  // foo:0"; a text without a final newline gets one first, so that the entry does not join its
  // last line.
  std::string added = text.empty()            ? std::string(kLanguageLine) + entry
                      : text.ends_with('\n') ? entry
                                              : "\n" + entry;
  const auto end = position::position_at(text, text.size(), encoding);
  if (!end) return std::nullopt;
  return nlohmann::json{{"documentChanges", {text_edit(uri, *end, std::move(added))}}};
}

std::expected<nlohmann::json, RpcError> handle_execute_command(ServerBackend& server, const MessageContext& message) {
  const auto& params = message.params;
  if (!params.is_object() || params.value("command", "") != kCreateLocalisationStubCommand)
    return std::unexpected(RpcError{error_code::kInvalidParams, "unknown command"});
  const auto arguments = params.find("arguments");
  if (arguments == params.end() || !arguments->is_array() || arguments->size() != 2 || !(*arguments)[0].is_string() ||
      !(*arguments)[1].is_string() || !is_stub_key_text((*arguments)[1].get_ref<const std::string&>()))
    return std::unexpected(RpcError{error_code::kInvalidParams, "expected the document URI and a localisation key"});
  const std::string& uri = (*arguments)[0].get_ref<const std::string&>();
  const std::string& key = (*arguments)[1].get_ref<const std::string&>();
  const auto path = uri_to_file_path(uri);
  using StubEdit = std::expected<std::optional<nlohmann::json>, RpcError>;
  // Three outcomes leave this read: an error, no edit when the text has the key or its end has no
  // position, or the edit to send.
  const auto edit = server.state.read([&](const ServerState& state) -> StubEdit {
    const auto target = path ? deepest_scan_target(state.targets, *path) : std::nullopt;
    if (!target || target->role != TargetRole::Mod)
      return std::unexpected(RpcError{error_code::kInternalError, "the document belongs to no mod of the workspace"});
    const std::filesystem::path file = target->path / kStubFile;
    const std::string stub_uri = file_path_to_uri(file);
    const auto text = stub_text(state, file, stub_uri);
    // Once the mark is written the text counts as empty, so the edit starts with the language
    // line.
    if (!text && !create_with_byte_order_mark(file))
      return std::unexpected(RpcError{error_code::kInternalError, "the stub file could not be created"});
    return localisation_stub_edit(stub_uri, text.value_or(""), key, state.position_encoding);
  });
  if (!edit) return std::unexpected(edit.error());
  // With no edit the command still answers null, so running it again once the key is there changes
  // nothing.
  if (*edit)
    server.request_editor("workspace/applyEdit",
                          {{"label", fmt::format("Create localisation stub for `{}`", key)}, {"edit", std::move(**edit)}});
  return nullptr;
}

}  // namespace kelm_lsp
