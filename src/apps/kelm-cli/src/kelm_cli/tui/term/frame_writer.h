#pragma once
// The bytes that bring the screen from the last frame to the next: only the cells that changed,
// or, for the first frame and after a size change, a cleared screen and every cell.

#include <optional>
#include <string>

#include "kelm_cli/tui/term/buffer.h"

namespace kelm_cli::tui::term {

class FrameWriter {
 public:
  // The bytes to write for `next`, which becomes the last frame.
  std::string update(const Buffer& next);

 private:
  std::optional<Buffer> last_;
};

// The SGR sequence that sets a cell's colours and attributes from the terminal's defaults.
std::string cell_style_sequence(const Cell& cell);

}  // namespace kelm_cli::tui::term
