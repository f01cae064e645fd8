#include "kelm_cli/tui/conflict_handler/candidate_layout.h"

#include <algorithm>

namespace kelm_cli::tui::conflict_handler {
namespace {

constexpr std::size_t kMaxBlockLines = 8;
constexpr std::size_t kBorders = 2;
constexpr std::size_t kSmallestBlock = kBorders + 1;

std::size_t block_need(const BlockRows& rows) {
  return std::max<std::size_t>(std::min(rows.wanted, kMaxBlockLines), 1) + kBorders;
}

// Grows the blocks in turn, a row each, toward `target` of each, while `spare` lasts.
void grow_in_turn(std::vector<std::size_t>& heights, const std::vector<std::size_t>& order,
                  const std::vector<std::size_t>& target, std::size_t& spare) {
  bool grew = true;
  while (spare > 0 && grew) {
    grew = false;
    for (const std::size_t i : order) {
      if (spare == 0) break;
      if (heights[i] >= target[i]) continue;
      ++heights[i];
      --spare;
      grew = true;
    }
  }
}

// Every block fits: the candidates' key lines first, then what each block can fill.
CandidateBlocks grow_blocks(std::uint16_t section_rows, BlockRows vanilla, std::span<const BlockRows> candidates) {
  const std::size_t count = candidates.size() + 1;
  std::vector<std::size_t> heights(count, kSmallestBlock);
  std::size_t spare = section_rows - kSmallestBlock * count;
  // The candidates before the base game in every turn.
  std::vector<std::size_t> order;
  for (std::size_t i = 1; i < count; ++i) order.push_back(i);
  order.push_back(0);
  const auto key_rows = [](const BlockRows& rows) { return std::max<std::size_t>(rows.needed, 1) + kBorders; };
  std::vector<std::size_t> key_target{key_rows(vanilla)};
  for (const BlockRows& rows : candidates) key_target.push_back(key_rows(rows));
  grow_in_turn(heights, order, key_target, spare);
  std::vector<std::size_t> fill_target{std::max(block_need(vanilla), key_target[0])};
  for (std::size_t i = 1; i < count; ++i) fill_target.push_back(std::max(block_need(candidates[i - 1]), key_target[i]));
  grow_in_turn(heights, order, fill_target, spare);
  CandidateBlocks blocks;
  for (const std::size_t height : heights) blocks.heights.push_back(static_cast<std::uint16_t>(height));
  return blocks;
}

// Not every block fits: as many as do at their smallest, under the tallest common cap.
CandidateBlocks cut_blocks(std::uint16_t section_rows, BlockRows vanilla, std::span<const BlockRows> candidates) {
  CandidateBlocks blocks;
  if (section_rows < kSmallestBlock) {
    blocks.hidden = candidates.size();
    blocks.note = blocks.hidden > 0 && section_rows > 0;
    return blocks;
  }
  std::vector<std::size_t> needs{block_need(vanilla)};
  for (const BlockRows& rows : candidates) needs.push_back(block_need(rows));
  // As many blocks as fit at their smallest, keeping a row for the note when some are left out.
  std::size_t shown = std::min(needs.size(), section_rows / kSmallestBlock);
  std::size_t rows = section_rows;
  if (shown < needs.size()) {
    rows = section_rows - 1u;
    shown = std::max<std::size_t>(1, std::min(shown, rows / kSmallestBlock));
  }
  std::size_t cap = kMaxBlockLines + kBorders;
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
  blocks.hidden = candidates.size() - (shown - 1);
  blocks.note = blocks.hidden > 0 && remaining > 0;
  return blocks;
}

}  // namespace

bool every_block_fits(std::uint16_t section_rows, std::size_t candidates) {
  return section_rows >= kSmallestBlock * (candidates + 1);
}

CandidateBlocks layout_candidate_blocks(std::uint16_t section_rows, BlockRows vanilla,
                                        std::span<const BlockRows> candidates) {
  if (every_block_fits(section_rows, candidates.size())) return grow_blocks(section_rows, vanilla, candidates);
  return cut_blocks(section_rows, vanilla, candidates);
}

std::vector<term::Constraint> candidate_constraints(std::span<const std::uint16_t> block_heights,
                                                    std::optional<term::Constraint> trailing) {
  std::vector<term::Constraint> constraints;
  for (const std::uint16_t height : block_heights) constraints.push_back(term::Constraint::length(height));
  if (trailing) constraints.push_back(*trailing);
  return constraints;
}

}  // namespace kelm_cli::tui::conflict_handler
