#pragma once
// The cells of one frame: what each screen cell shows and how. Widgets draw into a buffer; the
// frame writer compares it with the last one to find what to send. Everything written is clipped
// to the buffer's area.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelm_cli/tui/term/glyphs.h"
#include "kelm_cli/tui/term/rect.h"
#include "kelm_cli/tui/term/style.h"
#include "kelm_cli/tui/term/text.h"

namespace kelm_cli::tui::term {

struct Cell {
  // The glyph; empty for the second cell of a wide glyph, which its first cell covers.
  std::string symbol = " ";
  Color fg;
  Color bg;
  std::uint8_t modifiers = 0;

  void apply(const Style& style);
  bool is_continuation() const { return symbol.empty(); }
  bool operator==(const Cell&) const = default;
};

class Buffer {
 public:
  explicit Buffer(Rect area);

  const Rect& area() const { return area_; }
  // The cell at a screen position inside the area.
  Cell& at(std::uint16_t x, std::uint16_t y);
  const Cell& at(std::uint16_t x, std::uint16_t y) const;
  bool contains(std::uint16_t x, std::uint16_t y) const;

  // Writes from (x, y) to the right, at most `max_width` cells and never past the area; a wide
  // glyph that would not fit whole ends the text. Answers the column after the last cell written.
  std::uint16_t set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style,
                           std::uint16_t max_width);
  std::uint16_t set_glyph(std::uint16_t x, std::uint16_t y, const Glyph& glyph, const Style& style);
  std::uint16_t set_line(std::uint16_t x, std::uint16_t y, const Line& line, std::uint16_t max_width);
  // Applies the style to every cell of the rectangle (clipped to the area).
  void set_style(const Rect& rect, const Style& style);
  // Resets the cells of the rectangle to blanks in the default colours.
  void clear(const Rect& rect);

 private:
  std::size_t index(std::uint16_t x, std::uint16_t y) const;

  Rect area_;
  std::vector<Cell> cells_;
};

}  // namespace kelm_cli::tui::term
