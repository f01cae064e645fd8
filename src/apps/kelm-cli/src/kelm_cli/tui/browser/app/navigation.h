#pragma once
// The list keys every browser panel shares: a row up or down, the first or last row, ten rows up
// or down; on a list they move the selected row, on a text panel its scroll.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "kelm_cli/tui/term/event.h"

namespace kelm_cli::tui::browser::app {

enum class NavMove : std::uint8_t { Up, Down, First, Last, PageUp, PageDown };

// Up or k, Down or j, Home or g, End or G, Page Up, Page Down.
std::optional<NavMove> nav_move(const term::KeyEvent& key);

// The row after the move, kept within 0 and `last`.
std::size_t moved_row(std::size_t row, std::size_t last, NavMove move);

// The scroll after the move, saturating at 0 and 65535.
std::uint16_t moved_scroll(std::uint16_t scroll, NavMove move);

// The scroll moved by `delta` rows, saturating at 0 and 65535.
std::uint16_t scrolled_by(std::uint16_t scroll, long delta);

// Whether the key is the character `c` (modifiers are not looked at).
constexpr bool is_char(const term::KeyEvent& key, char32_t c) {
  return key.code == term::KeyCode::character && key.character == c;
}

}  // namespace kelm_cli::tui::browser::app
