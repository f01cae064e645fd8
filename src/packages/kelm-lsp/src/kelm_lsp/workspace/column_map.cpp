/*
 * Turns byte columns into the editor's columns while reading the line's text as rarely as
 * possible. of_text() records where each line first leaves ASCII, and indexed_position() uses that
 * to return most columns unchanged, going to the open text or the disk only for a column past that
 * point.
 */
#include "kelm_lsp/workspace/column_map.h"

#include "kelm_lsp/diagnostics/diagnostic.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/platform/fs/file.h"

#include <algorithm>

namespace kelm_lsp {

using kelm::game::eu4::editor::position::Position;
using kelm::game::eu4::editor::position::PositionEncoding;

ColumnMap ColumnMap::of_text(std::string_view text) {
  ColumnMap map;
  std::uint32_t line = 0;
  std::size_t line_start = 0;
  bool seen = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      ++line;
      line_start = i + 1;
      seen = false;
    } else if (byte >= 0x80 && !seen) {
      // Lines are met in ascending order and each adds at most one entry, which keeps the list
      // sorted for the binary search in first_non_ascii().
      map.lines_.emplace_back(line, static_cast<std::uint32_t>(i - line_start));
      seen = true;
    }
  }
  return map;
}

std::optional<std::uint32_t> ColumnMap::first_non_ascii(std::uint32_t line) const {
  const auto it = std::ranges::lower_bound(lines_, line, {}, &std::pair<std::uint32_t, std::uint32_t>::first);
  if (it == lines_.end() || it->first != line) return std::nullopt;
  return it->second;
}

Position indexed_position(const ColumnMap* map, const std::filesystem::path& path, Position at,
                          PositionEncoding encoding, const std::optional<std::string>& open_text) {
  if (encoding == PositionEncoding::Utf8) return at;
  // Without a map (a file the build did not read as script) the line has to be looked at.
  if (map) {
    const auto first = map->first_non_ascii(at.line);
    // The bytes before the first non-ASCII one take one unit each, so the column of that byte
    // itself is unchanged too. In "é = b" the first is at 0, and "b" at byte 5 is UTF-16 column 4,
    // so it needs converting.
    if (!first || at.character <= *first) return at;
  }
  if (open_text) return from_byte_column(*open_text, at, encoding);
  const auto bytes = kelm::platform::fs::read_file_text(path);
  // An unreadable file leaves the byte column as the best answer.
  if (!bytes) return at;
  const auto decoded = kelm::game::eu4::text::decode_paradox_bytes(*bytes);
  return from_byte_column(decoded.view(), at, encoding);
}

}  // namespace kelm_lsp
