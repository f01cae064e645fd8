#include "kelm_cli/tui/conflict_handler/candidate_layout.h"

#include <algorithm>

namespace kelm_cli::tui::conflict_handler {
namespace {

constexpr std::size_t kMaxBlockRows = 10;
constexpr std::size_t kSmallestBlock = 3;  // two borders and one line

std::size_t block_need(std::size_t lines) { return std::min(std::max<std::size_t>(lines, 1) + 2, kMaxBlockRows); }

}  // namespace

CandidateBlocks layout_candidate_blocks(std::uint16_t section_rows, std::size_t vanilla_lines,
                                        std::span<const std::size_t> candidate_lines) {
  CandidateBlocks blocks;
  if (section_rows < kSmallestBlock) {
    blocks.hidden = candidate_lines.size();
    blocks.note = blocks.hidden > 0 && section_rows > 0;
    return blocks;
  }
  std::vector<std::size_t> needs{block_need(vanilla_lines)};
  for (const std::size_t lines : candidate_lines) needs.push_back(block_need(lines));
  // As many blocks as fit at their smallest, keeping a row for the note when some are left out.
  std::size_t shown = std::min(needs.size(), section_rows / kSmallestBlock);
  std::size_t rows = section_rows;
  if (shown < needs.size()) {
    rows = section_rows - 1u;
    shown = std::max<std::size_t>(1, std::min(shown, rows / kSmallestBlock));
  }
  // Then the tallest common cap under which they fit: on a small screen every shown block gives
  // up lines rather than a candidate going unseen.
  std::size_t cap = kMaxBlockRows;
  const auto total = [&](std::size_t c) {
    std::size_t sum = 0;
    for (std::size_t i = 0; i < shown; ++i) sum += std::min(needs[i], c);
    return sum;
  };
  while (cap > kSmallestBlock && total(cap) > rows) --cap;
  std::size_t remaining = section_rows;
  for (std::size_t i = 0; i < shown; ++i) {
    const std::size_t height = std::min({needs[i], cap, remaining});
    blocks.heights.push_back(static_cast<std::uint16_t>(height));
    remaining -= height;
  }
  // The last shown block takes the rows its cap left over, when it needs them.
  if (shown == needs.size() && remaining > 0 && needs[shown - 1] > blocks.heights.back()) {
    const std::size_t more = std::min(remaining, needs[shown - 1] - blocks.heights.back());
    blocks.heights.back() = static_cast<std::uint16_t>(blocks.heights.back() + more);
    remaining -= more;
  }
  blocks.hidden = candidate_lines.size() - (shown - 1);
  blocks.note = blocks.hidden > 0 && remaining > 0;
  return blocks;
}

std::vector<term::Constraint> candidate_constraints(std::span<const std::uint16_t> block_heights,
                                                    std::optional<term::Constraint> trailing) {
  std::vector<term::Constraint> constraints;
  for (const std::uint16_t height : block_heights) constraints.push_back(term::Constraint::length(height));
  if (trailing) constraints.push_back(*trailing);
  return constraints;
}

}  // namespace kelm_cli::tui::conflict_handler
