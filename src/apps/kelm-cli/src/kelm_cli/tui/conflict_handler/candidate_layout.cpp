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
  const std::size_t vanilla = std::min<std::size_t>(block_need(vanilla_lines), section_rows);
  blocks.heights.push_back(static_cast<std::uint16_t>(vanilla));
  std::size_t remaining = section_rows - vanilla;
  std::size_t shown = 0;
  for (; shown < candidate_lines.size() && remaining >= kSmallestBlock; ++shown) {
    const std::size_t need = block_need(candidate_lines[shown]);
    const bool last = shown + 1 == candidate_lines.size();
    if (!last && remaining <= need) break;
    const std::size_t height = std::min(remaining, need);
    blocks.heights.push_back(static_cast<std::uint16_t>(height));
    remaining -= height;
  }
  blocks.hidden = candidate_lines.size() - shown;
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
