#pragma once
// The heights of the dialog's excerpt blocks: the base game's block first, then the candidates
// from the first one, each as tall as its excerpt needs (at most 10 rows). When they do not all
// fit, every block is cut to a common height first, so that a small terminal still shows each
// candidate it can; only what does not fit at three rows a block is left out. A selected
// candidate that does not fit is not scrolled into view.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kelm_cli/tui/term/layout.h"

namespace kelm_cli::tui::conflict_handler {

struct CandidateBlocks {
  // The base game's block first, then one height per shown candidate; empty when the section
  // holds no block at all.
  std::vector<std::uint16_t> heights;
  std::size_t hidden = 0;  // candidates not shown
  bool note = false;       // a row below the blocks tells how many are not shown
};

// `section_rows` rows for blocks whose excerpts have the given line counts.
CandidateBlocks layout_candidate_blocks(std::uint16_t section_rows, std::size_t vanilla_lines,
                                        std::span<const std::size_t> candidate_lines);

// One constraint of exactly its height per block, then `trailing` when given.
std::vector<term::Constraint> candidate_constraints(std::span<const std::uint16_t> block_heights,
                                                    std::optional<term::Constraint> trailing);

}  // namespace kelm_cli::tui::conflict_handler
