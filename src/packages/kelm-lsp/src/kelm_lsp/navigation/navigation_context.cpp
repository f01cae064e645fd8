/*
 * Turns an editor request into the facts the navigation code works from, and index records back
 * into editor locations. prepare_navigation gathers the text, mod label, game path, word and key
 * into one context that holds views and pointers into the server state. RecordLocator goes the
 * other way: it resolves a record's mod id and game path to a physical file, keeps one entry per
 * resolved path, and loads text only when a byte column may need converting. The state must stay
 * unchanged while a context or a locator is in use.
 */
#include "kelm_lsp/navigation/navigation_context.h"

#include "kelm_lsp/diagnostics/diagnostic.h"
#include "kelm_lsp/navigation/missions.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/platform/fs/file.h"
#include "kelm_lsp/uri/file_uri.h"
#include "kelm_lsp/workspace/deepest_scan_target.h"

#include <algorithm>
#include <limits>

namespace kelm_lsp {
namespace {

namespace position = kelm::game::eu4::editor::position;
using kelm::model::game_path::GamePathBuf;
using kelm::model::semantic::SymbolReference;

// The target's position in the list: what names it when its root is not UTF-8.
std::size_t position_of(std::span<const ScanTarget> targets, const ScanTarget& target) {
  return static_cast<std::size_t>(std::ranges::find(targets, target) - targets.begin());
}

// Turns a number counted from 1 into one counted from 0: 5 gives 4, while 0 and 1 both give 0. The
// cap sits one below the 32-bit maximum so that adding 1 for the end of a range cannot wrap.
std::uint32_t zero_based(std::uint64_t n) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n == 0 ? 0 : n - 1, std::numeric_limits<std::uint32_t>::max() - 1));
}

}  // namespace

std::optional<NavigationContext> prepare_navigation(const ServerState& state, std::string_view uri,
                                                    position::Position at) {
  if (!state.snapshot || !state.snapshot->workspace) return std::nullopt;
  const auto document = state.documents.find(std::string(uri));
  const std::string_view text =
      document != state.documents.end() && document->second.text ? std::string_view(*document->second.text) : "";
  const auto path = uri_to_file_path(uri);
  if (!path) return std::nullopt;
  const auto target = deepest_scan_target(state.targets, *path);
  if (!target) return std::nullopt;
  auto game_path = GamePathBuf::from_physical(target->path, *path);
  if (!game_path) return std::nullopt;
  const auto line = cursor_line(text, at.line);
  if (!line) return std::nullopt;
  // Subtracting the pointers works only because the line is a view into `text`; a copy of the line
  // would make the offset meaningless.
  const auto line_offset = static_cast<std::size_t>(line->data() - text.data());
  // The editor counts characters in the negotiated encoding, while the word search and the index
  // count bytes.
  const std::size_t column = position::byte_column(text, at.line, at.character, state.position_encoding);
  const auto word = word_at(*line, column);
  if (!word) return std::nullopt;
  return NavigationContext{state.snapshot.get(),
                           &*state.snapshot->workspace,
                           uri,
                           text,
                           scan_target_label(*target, position_of(state.targets, *target)),
                           std::move(*game_path),
                           at.line,
                           line_offset,
                           column,
                           *word,
                           key_context(*line, *word)};
}

std::optional<std::string_view> enclosing_block_key(const NavigationContext& context) {
  return enclosing_block_key(context.text, context.line_offset + context.word.start);
}

std::vector<const SymbolReference*> references_at_cursor(const NavigationContext& context) {
  std::vector<const SymbolReference*> found;
  // Widened before 1 is added, so that the largest 32-bit line number does not wrap to 0.
  const std::uint64_t line = std::uint64_t{context.line} + 1;
  const std::uint64_t column = context.word.start + 1;
  for (const SymbolReference& reference : context.workspace->index.symbol_references)
    if (reference.line == line && reference.column == column && reference.name == context.word.text &&
        reference.path == context.game_path.as_str() && reference.mod_id == context.label)
      found.push_back(&reference);
  return found;
}

RecordLocator::RecordLocator(const ServerState& state)
    : state_(state), workspace_(state.snapshot && state.snapshot->workspace ? &*state.snapshot->workspace : nullptr) {}

RecordLocator::File* RecordLocator::file_of(std::string_view mod_id, std::string_view game_path) {
  if (!workspace_) return nullptr;
  const std::filesystem::path* path = workspace_->resolve_path(mod_id, game_path);
  if (!path) return nullptr;
  // The key is the address resolve_path returned, not the path's contents, so an entry is found
  // again only through the same pointer.
  auto [it, inserted] = files_.try_emplace(path);
  File& file = it->second;
  // A path that was not absolute leaves an entry with an empty URI behind, which gives null again
  // on later calls.
  if (!inserted) return file.uri.empty() ? nullptr : &file;
  if (!path->is_absolute()) return nullptr;
  file.path = path;
  file.uri = file_path_to_uri(*path);
  const WorkspaceSnapshot& snapshot = *state_.snapshot;
  if (const auto map = snapshot.column_maps.find(*path); map != snapshot.column_maps.end()) {
    file.map = &map->second;
    file.converted = true;
  } else {
    // A script file the build read without a map is ASCII throughout; any other (localisation)
    // has to be looked at.
    file.converted = !snapshot.text_digests.contains(*path);
  }
  // In UTF-8 the editor counts bytes just as the index does, so no column needs converting, with
  // or without a map.
  if (state_.position_encoding == position::PositionEncoding::Utf8) file.converted = false;
  return &file;
}

const std::string* RecordLocator::uri_of(std::string_view mod_id, std::string_view game_path) {
  File* file = file_of(mod_id, game_path);
  return file ? &file->uri : nullptr;
}

const std::optional<std::string>& RecordLocator::text_of(File& file) {
  // The outer optional tells whether loading was tried, the inner one whether it succeeded, so a
  // file that cannot be read is not tried again.
  if (file.text) return *file.text;
  if (const auto open = state_.documents.find(file.uri); open != state_.documents.end() && open->second.text) {
    file.text.emplace(*open->second.text);
  } else if (const auto bytes = kelm::platform::fs::read_file_text(*file.path)) {
    file.text.emplace(std::string(kelm::game::eu4::text::decode_paradox_bytes(*bytes).view()));
  } else {
    file.text.emplace(std::nullopt);
  }
  return *file.text;
}

std::optional<Location> RecordLocator::locate(std::string_view mod_id, std::string_view game_path, std::uint64_t line,
                                              std::uint64_t column) {
  File* file = file_of(mod_id, game_path);
  if (!file) return std::nullopt;
  position::Position at{zero_based(line), zero_based(std::max<std::uint64_t>(column, 1))};
  if (file->converted) {
    // Up to the first non-ASCII character, bytes and characters agree. If it stands at 10, columns
    // 0 to 10 stay as they are and 11 is converted through the text. Without a map the limit is 0,
    // so only the first column skips the conversion. If the text cannot be loaded, the byte column
    // is kept.
    const auto first_non_ascii = file->map ? file->map->first_non_ascii(at.line) : std::optional<std::uint32_t>(0);
    if (first_non_ascii && at.character > *first_non_ascii)
      if (const auto& text = text_of(*file)) at = from_byte_column(*text, at, state_.position_encoding);
  }
  return Location{file->uri, {at, {at.line, at.character + 1}}};
}

}  // namespace kelm_lsp
