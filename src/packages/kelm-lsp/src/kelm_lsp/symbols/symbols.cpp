/*
 * Answers the document symbol and workspace symbol requests. Both work under the state's read lock
 * on the snapshot's shared sorted list, and a SymbolWriter turns the chosen entries into protocol
 * objects with columns in the client's encoding. A document that the snapshot did not index is
 * answered from an index of its own buffer instead. A null answer means there is nothing to
 * search, such as no snapshot yet, while an empty array means nothing was found.
 */
#include "kelm_lsp/symbols/symbols.h"

#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm_lsp/navigation/buffer_index.h"
#include "kelm/platform/fs/file.h"
#include "kelm_lsp/symbols/symbol_list.h"
#include "kelm_lsp/uri/file_uri.h"
#include "kelm/util/ascii.h"
#include "kelm_lsp/workspace/column_map.h"
#include "kelm_lsp/workspace/deepest_scan_target.h"
#include "kelm_lsp/workspace/workspace_snapshot.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>

namespace kelm_lsp {
namespace {

using kelm::game::eu4::editor::position::Position;
using kelm::game::eu4::editor::position::PositionEncoding;

// Symbols are taken in list order, so a broad query gets the first 500 matches by name.
constexpr std::size_t kMaxWorkspaceSymbols = 500;

// Turns kept symbols into protocol symbols, converting byte columns for the client. A file
// whose line must be read again is read once per answer.
class SymbolWriter {
 public:
  // Keeps references only, so a writer must not outlive the read() call that lends it the state.
  SymbolWriter(const ServerState& state, const WorkspaceSnapshot& snapshot, const SymbolList& list)
      : state_(state), snapshot_(snapshot), list_(list) {}

  nlohmann::json write(const IndexedSymbol& symbol) {
    const SymbolFile& file = list_.files[symbol.file];
    const Position at = place(file, symbol);
    const nlohmann::json start = {{"line", at.line}, {"character", at.character}};
    // The list stores where a symbol starts but not where it ends, so the range covers one
    // character.
    const nlohmann::json end = {{"line", at.line}, {"character", at.character + 1}};
    return {{"name", symbol.name},
            {"kind", protocol_symbol_kind(symbol.container)},
            {"location", {{"uri", file.uri}, {"range", {{"start", start}, {"end", end}}}}},
            {"containerName", container_name(symbol.container)}};
  }

 private:
  Position place(const SymbolFile& file, const IndexedSymbol& symbol) {
    const Position at{symbol.line, symbol.column};
    // A localisation key follows nothing but blanks on its line, so its byte column is its
    // column in every encoding; and a script file without a map is ASCII throughout.
    if (state_.position_encoding == PositionEncoding::Utf8 || symbol.container == SymbolContainer::Localisation)
      return at;
    const auto mapped = snapshot_.column_maps.find(file.path);
    if (mapped == snapshot_.column_maps.end()) return at;
    // Up to the first non-ASCII character, bytes and characters count alike. If that is at column
    // 10, columns 0 to 10 are returned unchanged, and only from 11 on is the text needed for the
    // conversion.
    const auto first = mapped->second.first_non_ascii(at.line);
    if (!first || at.character <= *first) return at;
    return indexed_position(&mapped->second, file.path, at, state_.position_encoding, text_of(file));
  }

  // The open document's text, else the file as the index read it; none when unreadable.
  const std::optional<std::string>& text_of(const SymbolFile& file) {
    // The empty entry is made first, so an unreadable file is tried only once. Returning a
    // reference works because std::map does not move its elements when it grows.
    const auto [it, inserted] = texts_.try_emplace(file.path);
    if (!inserted) return it->second;
    if (const auto open = state_.documents.find(file.uri); open != state_.documents.end() && open->second.text) {
      it->second = open->second.text;
    } else if (const auto bytes = kelm::platform::fs::read_file_text(file.path)) {
      it->second = std::string(kelm::game::eu4::text::decode_paradox_bytes(*bytes).view());
    }
    return it->second;
  }

  const ServerState& state_;
  const WorkspaceSnapshot& snapshot_;
  const SymbolList& list_;
  std::map<std::filesystem::path, std::optional<std::string>> texts_;
};

// Only `text` is lowered here; the query must already be in lower case. The last test is for an
// empty text with an empty query, where the search returns the end although the query matches.
bool contains_lowered(std::string_view text, std::string_view lowered_query) {
  return std::ranges::search(text, lowered_query, [](char a, char b) { return kelm::util::ascii_lower(a) == b; })
             .begin() != text.end() ||
         lowered_query.empty();
}

// The symbols of a buffer the snapshot did not index, in the order of the snapshot's list.
nlohmann::json buffer_symbols(const BufferIndex& buffer, std::string_view uri, PositionEncoding encoding) {
  struct Found {
    // A view into the buffer's index, which the caller keeps alive until the answer is built.
    std::string_view name;
    std::uint64_t line, column;
    SymbolContainer container;
  };
  std::vector<Found> found;
  visit_index_symbols(buffer.index, [&](std::string_view name, std::string_view, std::string_view, std::uint64_t line,
                                        std::uint64_t column, SymbolContainer container) {
    found.push_back({name, line, column, container});
  });
  // All symbols come from one file, so the key is that of the snapshot's list without the file.
  std::ranges::sort(found, [](const Found& a, const Found& b) {
    return std::tuple(a.name, a.line, a.column, a.container) < std::tuple(b.name, b.line, b.column, b.container);
  });
  nlohmann::json out = nlohmann::json::array();
  for (const Found& f : found) {
    const Location location = buffer_location(buffer, uri, f.line, f.column, encoding);
    out.push_back({{"name", f.name},
                   {"kind", protocol_symbol_kind(f.container)},
                   {"location", to_json(location)},
                   {"containerName", container_name(f.container)}});
  }
  return out;
}

}  // namespace

std::expected<nlohmann::json, RpcError> handle_document_symbol(ServerBackend& server, const MessageContext& message) {
  std::string uri;
  // A missing field and one of the wrong type both throw, and both become an invalid-params error.
  try {
    uri = message.params.at("textDocument").at("uri").get<std::string>();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(RpcError{error_code::kInvalidParams, e.what()});
  }
  return server.state.read([&](const ServerState& state) -> nlohmann::json {
    // Asked first, so a buffer with its own index gets an answer even before there is a snapshot.
    if (const auto buffer = unindexed_buffer_index(state, uri))
      return buffer_symbols(*buffer, uri, state.position_encoding);
    if (!state.snapshot || !state.snapshot->workspace) return nullptr;
    const auto path = uri_to_file_path(uri);
    if (!path || !deepest_scan_target(state.targets, *path)) return nullptr;
    // The first request for a snapshot builds the list here; others that need it meanwhile wait in
    // call_once.
    const SymbolList& list = state.snapshot->symbols.get(*state.snapshot->workspace);
    nlohmann::json out = nlohmann::json::array();
    // Binary search relies on the files being sorted by URI. A file with no symbols in the list
    // gives an empty array, not null.
    const auto file = std::ranges::lower_bound(list.files, uri, {}, &SymbolFile::uri);
    if (file == list.files.end() || file->uri != uri) return out;
    const auto number = static_cast<std::uint32_t>(file - list.files.begin());
    SymbolWriter writer(state, *state.snapshot, list);
    // The list is ordered by name, so one file's symbols are scattered through it and the whole
    // list is scanned. The answer is in name order, not in order of position.
    for (const IndexedSymbol& symbol : list.symbols)
      if (symbol.file == number) out.push_back(writer.write(symbol));
    return out;
  });
}

std::expected<nlohmann::json, RpcError> handle_workspace_symbol(ServerBackend& server, const MessageContext& message) {
  std::string query;
  // A missing query stays empty and matches every symbol, up to the limit. On params that are not
  // an object, find() returns end().
  if (const auto found = message.params.find("query"); message.params.is_object() && found != message.params.end()) {
    if (!found->is_string()) return std::unexpected(RpcError{error_code::kInvalidParams, "query must be a string"});
    query = kelm::util::ascii_lowercase(found->get<std::string>());
  }
  return server.state.read([&](const ServerState& state) -> nlohmann::json {
    if (!state.snapshot) return nullptr;
    nlohmann::json out = nlohmann::json::array();
    if (!state.snapshot->workspace) return out;
    const SymbolList& list = state.snapshot->symbols.get(*state.snapshot->workspace);
    // Sized by the last enumerator, so a container added after Ui would index past the end.
    std::array<bool, static_cast<std::size_t>(SymbolContainer::Ui) + 1> container_matches{};
    // Worked out once per request instead of once per symbol. The query "mission" matches both
    // "mission" and "mission_series", so symbols of these two containers are listed whatever their
    // own names are.
    for (std::size_t c = 0; c < container_matches.size(); ++c)
      container_matches[c] = contains_lowered(container_name(static_cast<SymbolContainer>(c)), query);
    SymbolWriter writer(state, *state.snapshot, list);
    for (const IndexedSymbol& symbol : list.symbols) {
      if (out.size() == kMaxWorkspaceSymbols) break;
      if (container_matches[static_cast<std::size_t>(symbol.container)] || contains_lowered(symbol.name, query))
        out.push_back(writer.write(symbol));
    }
    return out;
  });
}

}  // namespace kelm_lsp
