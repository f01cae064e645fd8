#pragma once
// Test helper: a buffer's rows as text, to compare drawings row by row.

#include <string>
#include <vector>

#include "kelm_cli/tui/term/buffer.h"

namespace kelm_cli::tui::term::testing {

// Each row's symbols in order; the second cell of a wide glyph adds nothing.
inline std::vector<std::string> buffer_rows(const Buffer& buffer) {
  std::vector<std::string> rows;
  const Rect& a = buffer.area();
  for (std::uint16_t y = a.y; y < a.bottom(); ++y) {
    std::string row;
    for (std::uint16_t x = a.x; x < a.right(); ++x) row += buffer.at(x, y).symbol;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace kelm_cli::tui::term::testing
