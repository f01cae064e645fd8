#pragma once
// A mouse text selection on the screen: the cells between the two corners of a drag, in reading
// order, and the text the last drawn frame shows under them.

#include <cstdint>
#include <string>
#include <vector>

#include "kelm_cli/tui/term/buffer.h"
#include "kelm_cli/tui/term/rect.h"

namespace kelm_cli::tui::browser::render {

// Screen cells: where the left button went down, and where it is now.
struct Selection {
  std::uint16_t anchor_column = 0;
  std::uint16_t anchor_row = 0;
  std::uint16_t end_column = 0;
  std::uint16_t end_row = 0;
  bool operator==(const Selection&) const = default;
};

struct ScreenCell {
  std::uint16_t column = 0;
  std::uint16_t row = 0;
  bool operator==(const ScreenCell&) const = default;
};

// The cells from the earlier corner to the later one, row by row, rows after the first starting
// at the clip's left edge and rows before the last running to its right edge. The rows stop at
// the clip's last row; the earlier corner itself is not clipped (the mouse handler keeps both
// corners inside).
std::vector<ScreenCell> selection_cells(const Selection& selection, const term::Rect& clip);

// The text under the selection cells (clipped to `area` within the buffer): one line per row,
// a wide glyph once, each line without the blanks and panel border glyphs at its ends, and no
// empty lines before the first or after the last text.
std::string selected_text(const Selection& selection, const term::Rect& area, const term::Buffer& buffer);

}  // namespace kelm_cli::tui::browser::render
