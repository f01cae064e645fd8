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

// Where a list starts that keeps its scroll from one frame to the next: where it started last
// time, moved only as far as it takes to show the selected row and to leave no blank rows below
// its last item. A click then lands on the row it selected, and the rows stay where they were.
constexpr std::size_t kept_first_row(std::size_t previous, std::optional<std::size_t> selected,
                                     std::size_t visible_rows, std::size_t count) {
  if (visible_rows == 0) return first_shown_row(selected, visible_rows);
  std::size_t first = count > visible_rows ? (previous < count - visible_rows ? previous : count - visible_rows) : 0;
  if (selected && *selected < first) first = *selected;
  if (selected && *selected >= first + visible_rows) first = *selected + 1 - visible_rows;
  return first;
}

}  // namespace kelm_cli::tui::term
