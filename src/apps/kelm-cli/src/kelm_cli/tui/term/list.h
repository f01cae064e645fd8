#pragma once
// A list of one-line items with an optional selected item, marked by a symbol and a style.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kelm_cli/tui/term/block.h"
#include "kelm_cli/tui/term/buffer.h"
#include "kelm_cli/tui/term/text.h"

namespace kelm_cli::tui::term {

struct List {
  std::vector<Line> items;
  std::optional<Block> block;
  std::optional<std::size_t> selected;
  Style highlight_style;         // laid over the selected item's whole row
  std::string highlight_symbol;  // before the selected item; other items get blanks of its width
  Style style;

  // Draws the list and answers the index of the first item shown.
  std::size_t render(const Rect& area, Buffer& buffer) const;
};

}  // namespace kelm_cli::tui::term
