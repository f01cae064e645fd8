/*
 * Draws a titled box and works out the area left inside it. Everything is clipped to the buffer
 * first, then laid in layers where later ones overwrite earlier ones: base style, edges, corners,
 * title. Widgets draw their content after this, into the area returned.
 */
#include "kelm_cli/tui/term/block.h"

namespace kelm_cli::tui::term {
namespace {

void put_border(Buffer& buffer, std::uint16_t x, std::uint16_t y, std::string_view symbol, const Style& style) {
  if (!buffer.contains(x, y)) return;
  buffer.set_glyph(x, y, Glyph{std::string(symbol), 1}, style);
}

}  // namespace

void Block::render(const Rect& area, Buffer& buffer) const {
  const Rect r = area.intersection(buffer.area());
  // Must come before the last column and row are computed, which would wrap for an empty area.
  if (r.empty()) return;
  buffer.set_style(r, style);
  const auto last_x = static_cast<std::uint16_t>(r.right() - 1), last_y = static_cast<std::uint16_t>(r.bottom() - 1);
  for (std::uint16_t x = r.x; x <= last_x; ++x) {
    put_border(buffer, x, r.y, borders.horizontal, border_style);
    put_border(buffer, x, last_y, borders.horizontal, border_style);
  }
  for (std::uint16_t y = r.y; y <= last_y; ++y) {
    put_border(buffer, r.x, y, borders.vertical, border_style);
    put_border(buffer, last_x, y, borders.vertical, border_style);
  }
  // The edge loops also fill the corner cells, so the corners have to follow them.
  put_border(buffer, r.x, r.y, borders.top_left, border_style);
  put_border(buffer, last_x, r.y, borders.top_right, border_style);
  put_border(buffer, r.x, last_y, borders.bottom_left, border_style);
  put_border(buffer, last_x, last_y, borders.bottom_right, border_style);
  if (r.width > 2) {
    Line styled = title;
    // Each span's own style is applied over the border's, so the title follows the border's look.
    for (Span& span : styled.spans) span.style = border_style.patched(span.style);
    buffer.set_line(static_cast<std::uint16_t>(r.x + 1), r.y, styled, static_cast<std::uint16_t>(r.width - 2));
  }
}

Rect widget_content_area(const Rect& area, Buffer& buffer, const Style& style, const std::optional<Block>& block) {
  const Rect inside = area.intersection(buffer.area());
  buffer.set_style(inside, style);
  if (!block) return inside;
  block->render(inside, buffer);
  return block->inner(inside);
}

}  // namespace kelm_cli::tui::term
