/*
 * Stores a rectangle of cells row by row in one vector, addressed by absolute screen coordinates,
 * and draws text and styles into it. Text passes from set_line to set_string to set_glyph, each
 * handing back the column where the next piece starts. set_glyph writes a wide glyph as two cells,
 * the second with an empty symbol, and repairs a neighbour whose other half it overwrites.
 */
#include "kelm_cli/tui/term/buffer.h"

#include "kelm/util/assert.h"

namespace kelm_cli::tui::term {

void Cell::apply(const Style& style) {
  if (style.fg) fg = *style.fg;
  if (style.bg) bg = *style.bg;
  // Removal comes before addition, so a modifier present in both masks ends up set.
  modifiers = static_cast<std::uint8_t>((modifiers & ~style.remove_modifiers) | style.add_modifiers);
}

Buffer::Buffer(Rect area) : area_(area), cells_(static_cast<std::size_t>(area.width) * area.height) {}

bool Buffer::contains(std::uint16_t x, std::uint16_t y) const {
  return x >= area_.x && x < area_.right() && y >= area_.y && y < area_.bottom();
}

std::size_t Buffer::index(std::uint16_t x, std::uint16_t y) const {
  KELM_ASSERT(contains(x, y), "a buffer cell is addressed inside the buffer's area");
  // In an area at (10, 5) that is 20 wide, cell (12, 6) has index 1 * 20 + 2 = 22.
  return static_cast<std::size_t>(y - area_.y) * area_.width + (x - area_.x);
}

Cell& Buffer::at(std::uint16_t x, std::uint16_t y) { return cells_[index(x, y)]; }
const Cell& Buffer::at(std::uint16_t x, std::uint16_t y) const { return cells_[index(x, y)]; }

std::uint16_t Buffer::set_glyph(std::uint16_t x, std::uint16_t y, const Glyph& glyph, const Style& style) {
  // A refused glyph returns x unchanged; a wide one in the last column is refused whole.
  if (!contains(x, y) || (glyph.width == 2 && !contains(static_cast<std::uint16_t>(x + 1), y))) return x;
  // Overwriting half of a wide glyph leaves the other half as a blank, never as half a glyph.
  if (at(x, y).is_continuation() && x > area_.x) at(static_cast<std::uint16_t>(x - 1), y).symbol = " ";
  const std::uint16_t end = static_cast<std::uint16_t>(x + glyph.width);
  // A continuation just past the new glyph has lost its first half to this write.
  if (contains(end, y) && at(end, y).is_continuation()) at(end, y).symbol = " ";
  Cell& cell = at(x, y);
  cell.symbol = glyph.symbol;
  cell.apply(style);
  if (glyph.width == 2) {
    Cell& second = at(static_cast<std::uint16_t>(x + 1), y);
    second.symbol.clear();
    second.apply(style);
  }
  return end;
}

std::uint16_t Buffer::set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style,
                                 std::uint16_t max_width) {
  if (!contains(x, y)) return x;
  // The sum is made in unsigned, since x + max_width can exceed 16 bits.
  const unsigned limit = std::min<unsigned>(area_.right(), static_cast<unsigned>(x) + max_width);
  for (const Glyph& g : glyphs(text)) {
    if (x + g.width > limit) break;
    x = set_glyph(x, y, g, style);
  }
  return x;
}

std::uint16_t Buffer::set_line(std::uint16_t x, std::uint16_t y, const Line& line, std::uint16_t max_width) {
  const std::uint16_t start = x;
  for (const Span& span : line.spans) {
    // The spans share one budget: with max_width 10 and a first span of 4 cells, the second gets
    // 6.
    const std::uint16_t used = static_cast<std::uint16_t>(x - start);
    if (used >= max_width) break;
    x = set_string(x, y, span.text, span.style, static_cast<std::uint16_t>(max_width - used));
  }
  return x;
}

void Buffer::set_style(const Rect& rect, const Style& style) {
  // Clipping first keeps each at() below inside its assertion.
  const Rect r = rect.intersection(area_);
  for (std::uint16_t y = r.y; y < r.bottom(); ++y)
    for (std::uint16_t x = r.x; x < r.right(); ++x) at(x, y).apply(style);
}

void Buffer::clear(const Rect& rect) {
  const Rect r = rect.intersection(area_);
  for (std::uint16_t y = r.y; y < r.bottom(); ++y)
    for (std::uint16_t x = r.x; x < r.right(); ++x) at(x, y) = Cell{};
}

}  // namespace kelm_cli::tui::term
