/*
 * Cuts the size first and centres what is left: 72 columns in a reference 101 wide starting at
 * column 10 leave 29 over, half of that is 14, so the popup starts at column 24.
 */
#include "kelm_cli/tui/browser/render/popup_area.h"

#include <algorithm>

namespace kelm_cli::tui::browser::render {

term::Rect popup_area(const term::Rect& reference, std::uint16_t width, std::uint16_t height) {
  const std::uint16_t w = std::min(reference.width, width), h = std::min(reference.height, height);
  const auto x = static_cast<std::uint16_t>(reference.x + (reference.width - w) / 2);
  const auto y = static_cast<std::uint16_t>(reference.y + (reference.height - h) / 2);
  // Shortens the size, not the position, so that the sum of both still fits 16 bits.
  return term::Rect{x, y, static_cast<std::uint16_t>(std::min<unsigned>(w, 0xffffu - x)),
                    static_cast<std::uint16_t>(std::min<unsigned>(h, 0xffffu - y))};
}

}  // namespace kelm_cli::tui::browser::render
