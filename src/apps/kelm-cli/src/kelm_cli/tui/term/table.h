#pragma once
// Rows of cells in columns sized by constraints, under an optional header row, with an optional
// selected row marked like a list's.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kelm_cli/tui/term/block.h"
#include "kelm_cli/tui/term/buffer.h"
#include "kelm_cli/tui/term/layout.h"
#include "kelm_cli/tui/term/text.h"

namespace kelm_cli::tui::term {

struct TableRow {
  std::vector<Line> cells;  // each cut at its column's width
  Style style;
};

struct Table {
  std::vector<Constraint> widths;
  std::optional<TableRow> header;
  std::vector<TableRow> rows;
  std::optional<Block> block;
  std::optional<std::size_t> selected;
  Style highlight_style;
  std::string highlight_symbol;  // in a column of its own before the cells while a row is selected
  std::uint16_t column_spacing = 1;
  Style style;

  // Draws the table and answers the index of the first row shown.
  std::size_t render(const Rect& area, Buffer& buffer) const;
};

}  // namespace kelm_cli::tui::term
