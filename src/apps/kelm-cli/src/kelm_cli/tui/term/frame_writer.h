#pragma once
// The bytes that bring the screen from the last frame to the next: only the cells that changed,
// or, for the first frame and after a size change, a cleared screen and every cell.

#include <cstdint>
#include <optional>
#include <string>

#include "kelm_cli/tui/term/buffer.h"

namespace kelm_cli::tui::term {

// How cells are shown: in colour, or, for a user who set NO_COLOR, without any colour, a cell on
// a named background colour (a key chip, the active tab, a highlighted row) in reverse video so
// that it still stands out.
enum class ColourMode : std::uint8_t { Colour, NoColour };

// NO_COLOR set to a non-empty value asks for no colour.
ColourMode colour_mode_from_environment();

class FrameWriter {
 public:
  explicit FrameWriter(ColourMode mode = ColourMode::Colour) : mode_(mode) {}
  // The bytes to write for `next`, which becomes the last frame.
  std::string update(const Buffer& next);

 private:
  ColourMode mode_;
  std::optional<Buffer> last_;
};

// The SGR sequence that sets a cell's colours and attributes from the terminal's defaults.
std::string cell_style_sequence(const Cell& cell, ColourMode mode = ColourMode::Colour);

}  // namespace kelm_cli::tui::term
