#pragma once
// The size of the user's terminal in cells, as the kernel knows it.

#include <cstdint>
#include <expected>

#include "kelm_cli/tui/term/term_error.h"

namespace kelm_cli::tui::term {

struct TerminalSize {
  std::uint16_t columns = 0;
  std::uint16_t rows = 0;
  bool operator==(const TerminalSize&) const = default;
};

// The size of the terminal that the descriptor refers to.
std::expected<TerminalSize, TermError> query_terminal_size(int fd);

}  // namespace kelm_cli::tui::term
