#pragma once
// Index records keep byte columns, while an editor may count UTF-16 units. Converting needs the
// line's text, which the snapshot does not keep; what it keeps instead is, per line holding a
// non-ASCII byte, the byte column of the first one. Columns up to it are the same in every
// encoding, so only a location past it needs the line again.

#include "kelm/game/eu4/editor/position/position.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelm_lsp {

class ColumnMap {
 public:
  static ColumnMap of_text(std::string_view text);

  // The byte column (from 0) of the first non-ASCII byte on `line` (from 0); none when the
  // line is ASCII or the text had no such line.
  std::optional<std::uint32_t> first_non_ascii(std::uint32_t line) const;

  bool empty() const { return lines_.empty(); }
  friend bool operator==(const ColumnMap&, const ColumnMap&) = default;

 private:
  std::vector<std::pair<std::uint32_t, std::uint32_t>> lines_;  // (line, column), by line
};

// The editor's position of a place that an index record gives as a line and a byte column
// (both from 0) in the file at `path`. A column at or before the line's first non-ASCII byte
// is kept, as is every column for a UTF-8 client; another is converted through its line, taken
// from `open_text` when the file is open, else from the file decoded as the index read it. A
// line that no longer holds the column keeps it. Without a map every column is converted.
kelm::game::eu4::editor::position::Position indexed_position(
    const ColumnMap* map, const std::filesystem::path& path, kelm::game::eu4::editor::position::Position at,
    kelm::game::eu4::editor::position::PositionEncoding encoding, const std::optional<std::string>& open_text);

}  // namespace kelm_lsp
