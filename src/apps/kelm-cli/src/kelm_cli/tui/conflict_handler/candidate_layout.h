#pragma once
// The heights of the dialog's excerpt blocks: the base game's block first, then the candidates
// from the first one. When every block fits at its smallest (borders and one line), each
// candidate first grows to show the lines that set it apart, then every block grows toward what
// it can fill, a row at a time in turn, the candidates before the base game; a block shows at
// most eight lines beyond its key lines. When they do not all fit, every block is cut to a common
// height first, so that a small terminal still shows each candidate it can; only what does not fit
// at three rows a block is left out. A selected candidate that does not fit is not scrolled into
// view.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kelm_cli/tui/term/layout.h"

namespace kelm_cli::tui::conflict_handler {

// The text rows a block can fill, and those it needs for its key lines.
struct BlockRows {
  std::size_t wanted = 1;
  std::size_t needed = 1;
};

struct CandidateBlocks {
  // The base game's block first, then one height per shown candidate; empty when the section
  // holds no block at all.
  std::vector<std::uint16_t> heights;
  std::size_t hidden = 0;  // candidates not shown
  bool note = false;       // a row below the blocks tells how many are not shown
};

// Whether `section_rows` hold a block of three rows for the base game and each of `candidates`.
bool every_block_fits(std::uint16_t section_rows, std::size_t candidates);

// `section_rows` rows for the base game's block and the candidates' blocks.
CandidateBlocks layout_candidate_blocks(std::uint16_t section_rows, BlockRows vanilla,
                                        std::span<const BlockRows> candidates);

// One constraint of exactly its height per block, then `trailing` when given.
std::vector<term::Constraint> candidate_constraints(std::span<const std::uint16_t> block_heights,
                                                    std::optional<term::Constraint> trailing);

}  // namespace kelm_cli::tui::conflict_handler
