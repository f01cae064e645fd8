#pragma once
// Lines of styled text in a rectangle, optionally wrapped and scrolled down by whole rows.

#include <cstdint>
#include <optional>

#include "kelm_cli/tui/term/block.h"
#include "kelm_cli/tui/term/buffer.h"
#include "kelm_cli/tui/term/text.h"

namespace kelm_cli::tui::term {

struct Paragraph {
  Text text;
  std::optional<Block> block;
  bool wrap = false;         // else each line is one row, cut at the edge
  std::uint16_t scroll = 0;  // rows hidden above the area
  Style style;               // laid over the area before the text

  void render(const Rect& area, Buffer& buffer) const;
};

}  // namespace kelm_cli::tui::term
