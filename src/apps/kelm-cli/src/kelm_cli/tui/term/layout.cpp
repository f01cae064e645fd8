/*
 * Gives each constraint its requested size, then hands any surplus to one part or shrinks parts
 * until they fit. split builds on split_sizes, turning the sizes into positions along one axis
 * while each part keeps the full extent of the other.
 */
#include "kelm_cli/tui/term/layout.h"

#include <numeric>

namespace kelm_cli::tui::term {
namespace {

// Takes `excess` cells from the chosen parts, one at a time from the largest.
unsigned shrink_largest_first(std::vector<unsigned>& sizes, const std::vector<bool>& chosen, unsigned excess) {
  while (excess > 0) {
    std::size_t largest = sizes.size();
    // The >= lets a later part win a tie, and parts already at zero are passed over so that no
    // size wraps below zero.
    for (std::size_t i = 0; i < sizes.size(); ++i)
      if (chosen[i] && sizes[i] > 0 && (largest == sizes.size() || sizes[i] >= sizes[largest])) largest = i;
    if (largest == sizes.size()) break;
    --sizes[largest];
    --excess;
  }
  return excess;
}

}  // namespace

std::vector<std::uint16_t> split_sizes(std::uint16_t total, std::span<const Constraint> constraints,
                                       std::uint16_t spacing) {
  if (constraints.empty()) return {};
  const unsigned gaps = static_cast<unsigned>(spacing) * static_cast<unsigned>(constraints.size() - 1);
  // Gaps wider than the total leave nothing to share, and the shrinking below then takes every
  // part to zero.
  const unsigned available = total > gaps ? total - gaps : 0;
  std::vector<unsigned> sizes;
  std::vector<bool> flexible;
  for (const Constraint& c : constraints) {
    const bool percentage = c.kind == Constraint::Kind::percentage;
    sizes.push_back(percentage ? available * std::min<unsigned>(c.value, 100) / 100 : c.value);
    flexible.push_back(c.kind != Constraint::Kind::length);
  }
  const unsigned wanted = std::accumulate(sizes.begin(), sizes.end(), 0u);
  if (wanted <= available) {
    std::size_t taker = sizes.size() - 1;
    for (std::size_t i = 0; i < constraints.size(); ++i)
      if (constraints[i].kind == Constraint::Kind::min) {
        taker = i;
        break;
      }
    sizes[taker] += available - wanted;
  } else {
    // With total 10, spacing 1 and the constraints length 3, min 2, percentage 50, available is 8
    // and the sizes 3, 2, 4 want 9: the percentage part drops to 3 and left is 0.
    const unsigned left = shrink_largest_first(sizes, flexible, wanted - available);
    std::vector<bool> lengths(flexible.size());
    for (std::size_t i = 0; i < flexible.size(); ++i) lengths[i] = !flexible[i];
    shrink_largest_first(sizes, lengths, left);
  }
  return std::vector<std::uint16_t>(sizes.begin(), sizes.end());
}

std::vector<Rect> split(const Rect& area, Direction direction, std::span<const Constraint> constraints,
                        std::uint16_t spacing) {
  const bool vertical = direction == Direction::vertical;
  const std::vector<std::uint16_t> sizes = split_sizes(vertical ? area.height : area.width, constraints, spacing);
  std::vector<Rect> parts;
  unsigned at = vertical ? area.y : area.x;
  for (const std::uint16_t size : sizes) {
    // The running position is wider than a coordinate, so it is capped at 65535 instead of
    // wrapping round to the start.
    const auto start = static_cast<std::uint16_t>(std::min<unsigned>(at, 0xffff));
    parts.push_back(vertical ? Rect{area.x, start, area.width, size} : Rect{start, area.y, size, area.height});
    at += size + spacing;
  }
  return parts;
}

}  // namespace kelm_cli::tui::term
