/*
 * Builds an index from an open document's own text when the snapshot's index does not describe
 * that text, and turns the records of such an index into editor locations. The document must map
 * to a file path, a scan target and a game path before its digest is compared with the snapshot's.
 * The indexed text is kept with the index, so that positions are later converted against the same
 * bytes the records were made from.
 */
#include "kelm_lsp/navigation/buffer_index.h"

#include "kelm_lsp/diagnostics/diagnostic.h"
#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/game/eu4/script/walker/statement_walker.h"
#include "kelm/platform/hash/blake3.h"
#include "kelm_lsp/uri/file_uri.h"
#include "kelm_lsp/workspace/deepest_scan_target.h"
#include "kelm_lsp/workspace/workspace_snapshot.h"

#include <algorithm>

namespace kelm_lsp {

std::optional<BufferIndex> unindexed_buffer_index(const ServerState& state, std::string_view uri) {
  const auto document = state.documents.find(std::string(uri));
  if (document == state.documents.end() || !document->second.text) return std::nullopt;
  const std::string& text = *document->second.text;
  const auto path = uri_to_file_path(uri);
  if (!path) return std::nullopt;
  const auto target = deepest_scan_target(state.targets, *path);
  if (!target) return std::nullopt;
  const auto game_path = kelm::model::game_path::GamePathBuf::from_physical(target->path, *path);
  if (!game_path) return std::nullopt;
  // Without a snapshot, or when the snapshot has no digest for this path, the text counts as
  // unindexed and is parsed here.
  if (state.snapshot) {
    const auto digest = state.snapshot->text_digests.find(*path);
    if (digest != state.snapshot->text_digests.end() && digest->second == kelm::platform::hash::blake3_hex(text))
      return std::nullopt;
  }
  namespace script = kelm::game::eu4::script;
  // The target's place in the list goes into its label, so it is looked up in `state.targets`
  // itself.
  const std::size_t position = static_cast<std::size_t>(std::ranges::find(state.targets, *target) - state.targets.begin());
  auto parsed = script::ParsedScriptFile::make(scan_target_label(*target, position), *path,
                                               script::parse_cache::parse_clausewitz_for_path(game_path->as_str(), text),
                                               false, text);
  return BufferIndex{script::walker::index_script_file(parsed, {}, script::walker::embedded_schema_query()), text};
}

Location buffer_location(const BufferIndex& buffer, std::string_view uri, std::uint64_t line, std::uint64_t column,
                         kelm::game::eu4::editor::position::PositionEncoding encoding) {
  const auto from_one = [](std::uint64_t n) { return static_cast<std::uint32_t>(n == 0 ? 0 : n - 1); };
  const auto at = from_byte_column(buffer.text, {from_one(line), from_one(column)}, encoding);
  return Location{std::string(uri), {at, {at.line, at.character + 1}}};
}

}  // namespace kelm_lsp
