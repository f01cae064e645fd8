/*
 * Turns keys into list moves and applies them to a selected row or to a text scroll. nav_move
 * names the move, or nothing for other keys, and the caller passes it to moved_row for a list or
 * moved_scroll for text. The functions keep no state, so the caller stores the result.
 */
#include "kelm_cli/tui/browser/app/navigation.h"

#include <algorithm>

namespace kelm_cli::tui::browser::app {

using term::KeyCode;

std::optional<NavMove> nav_move(const term::KeyEvent& key) {
  switch (key.code) {
    case KeyCode::up:
      return NavMove::Up;
    case KeyCode::down:
      return NavMove::Down;
    case KeyCode::home:
      return NavMove::First;
    case KeyCode::end:
      return NavMove::Last;
    case KeyCode::page_up:
      return NavMove::PageUp;
    case KeyCode::page_down:
      return NavMove::PageDown;
    case KeyCode::character:
      break;
    default:
      return std::nullopt;
  }
  switch (key.character) {
    case U'k':
      return NavMove::Up;
    case U'j':
      return NavMove::Down;
    case U'g':
      return NavMove::First;
    case U'G':
      return NavMove::Last;
    default:
      return std::nullopt;
  }
}

std::size_t moved_row(std::size_t row, std::size_t last, NavMove move) {
  switch (move) {
    case NavMove::Up:
      row = row > 0 ? row - 1 : 0;
      break;
    case NavMove::Down:
      row = row < last ? row + 1 : last;
      break;
    case NavMove::First:
      row = 0;
      break;
    case NavMove::Last:
      row = last;
      break;
    case NavMove::PageUp:
      row = row > 10 ? row - 10 : 0;
      break;
    case NavMove::PageDown:
      // The distance to the end is tested before ten is added, so the sum cannot overflow: with
      // last 25, row 12 goes to 22 and row 18 to 25.
      row = last - std::min(last, row) > 10 ? row + 10 : last;
      break;
  }
  // Needed for a row that was already past the end: row 30 with last 5 moves up to 29 and is cut
  // to 5 here.
  return std::min(row, last);
}

std::uint16_t scrolled_by(std::uint16_t scroll, long delta) {
  return static_cast<std::uint16_t>(std::clamp(static_cast<long>(scroll) + delta, 0L, 65535L));
}

std::uint16_t moved_scroll(std::uint16_t scroll, NavMove move) {
  switch (move) {
    case NavMove::Up:
      return scrolled_by(scroll, -1);
    case NavMove::Down:
      return scrolled_by(scroll, 1);
    case NavMove::First:
      return 0;
    case NavMove::Last:
      // The text's length is not known here, so the end is stored as the largest scroll value.
      return 65535;
    case NavMove::PageUp:
      return scrolled_by(scroll, -10);
    case NavMove::PageDown:
      break;
  }
  return scrolled_by(scroll, 10);
}

}  // namespace kelm_cli::tui::browser::app
