#pragma once
// Where lists and tables start: at the top each frame, moved down only as far as it takes to
// show the selected row.

#include <cstddef>
#include <optional>

namespace kelm_cli::tui::term {

constexpr std::size_t first_shown_row(std::optional<std::size_t> selected, std::size_t visible_rows) {
  if (!selected || visible_rows == 0 || *selected < visible_rows) return 0;
  return *selected + 1 - visible_rows;
}

}  // namespace kelm_cli::tui::term
