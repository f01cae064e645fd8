/*
 * Holds a position and size in 16-bit cells, with right and bottom as exclusive edges one past the
 * last cell. Those edges are capped at 65535, and intersection relies on them.
 */
#pragma once
// A rectangle of screen cells.

#include <algorithm>
#include <cstdint>

namespace kelm_cli::tui::term {

struct Rect {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;

  // The sum is computed in a wider type before the cap: 65000 + 1000 gives 65535, not a wrapped
  // 464.
  constexpr std::uint16_t right() const { return static_cast<std::uint16_t>(std::min<unsigned>(x + width, 0xffff)); }
  constexpr std::uint16_t bottom() const { return static_cast<std::uint16_t>(std::min<unsigned>(y + height, 0xffff)); }
  constexpr bool empty() const { return width == 0 || height == 0; }
  // The rectangle less `margin` cells on every side.
  constexpr Rect inner(std::uint16_t margin) const {
    if (width < 2 * margin || height < 2 * margin) return Rect{x, y, 0, 0};
    return Rect{static_cast<std::uint16_t>(x + margin), static_cast<std::uint16_t>(y + margin),
                static_cast<std::uint16_t>(width - 2 * margin), static_cast<std::uint16_t>(height - 2 * margin)};
  }
  constexpr Rect intersection(const Rect& o) const {
    const std::uint16_t left = std::max(x, o.x), top = std::max(y, o.y);
    const std::uint16_t r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
    // Rectangles that merely touch share no cell: columns 0 to 4 and a rectangle starting at 5
    // give left 5 and r 5, hence empty.
    if (r <= left || b <= top) return Rect{left, top, 0, 0};
    return Rect{left, top, static_cast<std::uint16_t>(r - left), static_cast<std::uint16_t>(b - top)};
  }
  constexpr bool operator==(const Rect&) const = default;
};

}  // namespace kelm_cli::tui::term
