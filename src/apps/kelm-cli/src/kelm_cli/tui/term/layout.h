#pragma once
// Splits a rectangle into rows or columns by constraints.

#include <cstdint>
#include <span>
#include <vector>

#include "kelm_cli/tui/term/rect.h"

namespace kelm_cli::tui::term {

struct Constraint {
  enum class Kind : std::uint8_t { length, min, percentage };
  Kind kind = Kind::length;
  std::uint16_t value = 0;

  static constexpr Constraint length(std::uint16_t n) { return {Kind::length, n}; }
  static constexpr Constraint min(std::uint16_t n) { return {Kind::min, n}; }
  static constexpr Constraint percentage(std::uint16_t p) { return {Kind::percentage, p}; }
};

enum class Direction : std::uint8_t { vertical, horizontal };

// Lengths are kept; percentages are of the whole length (less the spacing), rounded down; a
// minimum part takes what is left, else the last part does. When the length is too small, the
// minimum and percentage parts give up their cells first, then the length parts, one cell at a
// time from the largest (the later of equal ones first).
std::vector<std::uint16_t> split_sizes(std::uint16_t total, std::span<const Constraint> constraints,
                                       std::uint16_t spacing = 0);

// The parts of `area` along the direction, `spacing` cells apart.
std::vector<Rect> split(const Rect& area, Direction direction, std::span<const Constraint> constraints,
                        std::uint16_t spacing = 0);

}  // namespace kelm_cli::tui::term
