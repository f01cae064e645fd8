/*
 * Draws one item per row inside the block, starting at the offset that first_shown_row picks for
 * the selection. That offset is returned even when there is no room to draw.
 */
#include "kelm_cli/tui/term/list.h"

#include "kelm_cli/tui/term/glyphs.h"
#include "kelm_cli/tui/term/scroll.h"

namespace kelm_cli::tui::term {

std::size_t List::render(const Rect& area, Buffer& buffer) const {
  const Rect inside = widget_content_area(area, buffer, style, block);
  // A selection past the last item counts as none, so it neither scrolls the list nor reserves the
  // symbol's width.
  const std::optional<std::size_t> chosen = selected && *selected < items.size() ? selected : std::nullopt;
  const std::size_t offset = first_shown_row(chosen, inside.height);
  if (inside.empty()) return offset;
  const auto symbol_width = static_cast<std::uint16_t>(chosen ? display_width(highlight_symbol) : 0);
  for (std::size_t i = offset; i < items.size() && i - offset < inside.height; ++i) {
    const auto y = static_cast<std::uint16_t>(inside.y + (i - offset));
    std::uint16_t x = inside.x;
    if (chosen) {
      const std::string symbol = i == *chosen ? highlight_symbol : std::string(symbol_width, ' ');
      x = buffer.set_string(x, y, symbol, Style{}, inside.width);
    }
    const auto used = static_cast<std::uint16_t>(x - inside.x);
    if (used < inside.width) buffer.set_line(x, y, items[i], static_cast<std::uint16_t>(inside.width - used));
    // Applied after the text, because the highlight must lie over the item's own styles.
    if (chosen && i == *chosen) buffer.set_style(Rect{inside.x, y, inside.width, 1}, highlight_style);
  }
  return offset;
}

}  // namespace kelm_cli::tui::term
