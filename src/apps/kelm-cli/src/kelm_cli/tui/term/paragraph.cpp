/*
 * Turns each line into one or more rows, skips those scrolled away and draws the rest until the
 * area is full. Alignment is worked out per row, so wrapped rows are placed independently.
 */
#include "kelm_cli/tui/term/paragraph.h"

#include "kelm_cli/tui/term/wrap.h"

namespace kelm_cli::tui::term {
namespace {

void draw_row(const Row& row, const Rect& area, std::uint16_t y, Buffer& buffer) {
  unsigned width = 0;
  for (const StyledGlyph& g : row.glyphs) width += g.glyph.width;
  // Capping at the area's width keeps the subtractions below from wrapping; a row of 5 centred in
  // 10 cells starts 2 cells in.
  const unsigned shown = std::min<unsigned>(width, area.width);
  unsigned x = area.x;
  if (row.alignment == Alignment::right) x += area.width - shown;
  if (row.alignment == Alignment::center) x += (area.width - shown) / 2;
  for (const StyledGlyph& g : row.glyphs) {
    if (x + g.glyph.width > area.right()) break;
    x = buffer.set_glyph(static_cast<std::uint16_t>(x), y, g.glyph, g.style);
  }
}

}  // namespace

void Paragraph::render(const Rect& area, Buffer& buffer) const {
  const Rect inside = widget_content_area(area, buffer, style, block);
  if (inside.empty()) return;
  unsigned row_index = 0;
  for (const Line& line : text) {
    const std::vector<Row> rows =
        wrap ? wrap_line(line, inside.width) : std::vector<Row>{Row{styled_glyphs(line), line.alignment}};
    for (const Row& row : rows) {
      // Hidden rows still count, so scroll can stop partway through a wrapped line.
      if (row_index >= scroll) {
        const unsigned y = inside.y + row_index - scroll;
        if (y >= inside.bottom()) return;
        draw_row(row, inside, static_cast<std::uint16_t>(y), buffer);
      }
      ++row_index;
    }
  }
}

}  // namespace kelm_cli::tui::term
