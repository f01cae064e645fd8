/*
 * Draws the bar by colouring blank cells: the inside is cleared and styled, then the filled part
 * gets the two colours swapped. The label goes on last, because clearing would erase its symbols,
 * and carries no colours of its own so that both parts show through.
 */
#include "kelm_cli/tui/term/gauge.h"

#include <cmath>

#include "kelm_cli/tui/term/wrap.h"

namespace kelm_cli::tui::term {

void Gauge::render(const Rect& area, Buffer& buffer) const {
  const Rect inside = widget_content_area(area, buffer, Style{}, block);
  if (inside.empty()) return;
  buffer.clear(inside);
  buffer.set_style(inside, style);
  const double clamped = std::clamp(ratio, 0.0, 1.0);
  // Rounded to whole cells: 0.5 of 15 cells is 7.5, which fills 8.
  const auto filled = static_cast<std::uint16_t>(std::lround(clamped * inside.width));
  const Color bar = style.fg.value_or(Color::reset()), rest = style.bg.value_or(Color::reset());
  const Rect done{inside.x, inside.y, filled, inside.height};
  buffer.set_style(done, style.with_fg(rest).with_bg(bar));

  const std::vector<StyledGlyph> text = styled_glyphs(label);
  unsigned width = 0;
  for (const StyledGlyph& g : text) width += g.glyph.width;
  // The minimum stops the unsigned subtraction from wrapping; a label that is too long starts at
  // the left edge.
  unsigned x = inside.x + (inside.width - std::min<unsigned>(width, inside.width)) / 2;
  const auto y = static_cast<std::uint16_t>(inside.y + inside.height / 2);
  for (const StyledGlyph& g : text) {
    if (x + g.glyph.width > inside.right()) break;
    // Only the label's attributes: its cells keep the bar's colours.
    x = buffer.set_glyph(static_cast<std::uint16_t>(x), y, g.glyph, Style{}.with(g.style.add_modifiers));
  }
}

}  // namespace kelm_cli::tui::term
