/*
 * Lays out the columns once per render and draws the header and the visible rows through the same
 * rectangles, which keeps them aligned. The header stays in place while the body below it scrolls
 * to show the selected row.
 */
#include "kelm_cli/tui/term/table.h"

#include "kelm_cli/tui/term/glyphs.h"
#include "kelm_cli/tui/term/scroll.h"

namespace kelm_cli::tui::term {
namespace {

void draw_table_row(const TableRow& row, const std::vector<Rect>& columns, std::uint16_t y, Buffer& buffer) {
  // Cells beyond the last column are ignored, and a short row leaves its remaining columns without
  // text.
  for (std::size_t c = 0; c < columns.size() && c < row.cells.size(); ++c) {
    if (columns[c].width == 0) continue;
    buffer.set_line(columns[c].x, y, row.cells[c], columns[c].width);
  }
}

}  // namespace

std::size_t Table::render(const Rect& area, Buffer& buffer) const {
  const Rect inside = widget_content_area(area, buffer, style, block);
  const std::optional<std::size_t> chosen = selected && *selected < rows.size() ? selected : std::nullopt;
  const std::uint16_t header_height = header && inside.height > 0 ? 1 : 0;
  const Rect body{inside.x, static_cast<std::uint16_t>(inside.y + header_height), inside.width,
                  static_cast<std::uint16_t>(inside.height - header_height)};
  // The header's row is not available for scrolling: with 10 rows inside and a header, the body
  // has 9, so selecting row 9 starts the body at row 1.
  const std::size_t offset = first_shown_row(chosen, body.height);
  if (inside.empty()) return offset;
  // Capped at the inside width so that the subtraction for cells_area cannot wrap.
  const auto symbol_width =
      static_cast<std::uint16_t>(std::min<std::size_t>(chosen ? display_width(highlight_symbol) : 0, inside.width));
  const Rect cells_area{static_cast<std::uint16_t>(inside.x + symbol_width), inside.y,
                        static_cast<std::uint16_t>(inside.width - symbol_width), inside.height};
  const std::vector<Rect> columns = split(cells_area, Direction::horizontal, widths, column_spacing);
  if (header_height > 0) {
    buffer.set_style(Rect{inside.x, inside.y, inside.width, 1}, header->style);
    draw_table_row(*header, columns, inside.y, buffer);
  }
  for (std::size_t i = offset; i < rows.size() && i - offset < body.height; ++i) {
    const auto y = static_cast<std::uint16_t>(body.y + (i - offset));
    const Rect line{inside.x, y, inside.width, 1};
    // The order matters: the row's style goes down first, the cells draw over it, and the
    // highlight covers the whole line last.
    buffer.set_style(line, rows[i].style);
    if (chosen && i == *chosen) buffer.set_string(inside.x, y, highlight_symbol, Style{}, symbol_width);
    draw_table_row(rows[i], columns, y, buffer);
    if (chosen && i == *chosen) buffer.set_style(line, highlight_style);
  }
  return offset;
}

}  // namespace kelm_cli::tui::term
