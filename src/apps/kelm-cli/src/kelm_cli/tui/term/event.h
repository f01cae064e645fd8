#pragma once
// What the user's terminal reports: key presses, mouse events, size changes, focus changes and
// pasted text. Terminals report no key releases, so every key event is a press.

#include <cstdint>
#include <string>
#include <variant>

namespace kelm_cli::tui::term {

enum class KeyCode : std::uint8_t {
  character,  // the character is in KeyEvent::character
  enter,
  esc,
  backspace,
  tab,
  back_tab,
  up,
  down,
  left,
  right,
  home,
  end,
  page_up,
  page_down,
  delete_key,
};

struct KeyModifiers {
  bool shift = false;  // reported only by sequences; a typed capital letter is just the letter
  bool ctrl = false;
  bool alt = false;
  bool operator==(const KeyModifiers&) const = default;
};

struct KeyEvent {
  KeyCode code = KeyCode::character;
  char32_t character = 0;
  KeyModifiers modifiers;
  bool operator==(const KeyEvent&) const = default;
};

enum class MouseKind : std::uint8_t { press, release, drag, move, wheel_up, wheel_down, wheel_left, wheel_right };
enum class MouseButton : std::uint8_t { none, left, middle, right };

// Column and row count from 0 at the top-left cell.
struct MouseEvent {
  MouseKind kind = MouseKind::move;
  MouseButton button = MouseButton::none;  // set for press, release and drag
  std::uint16_t column = 0;
  std::uint16_t row = 0;
  bool operator==(const MouseEvent&) const = default;
};

struct ResizeEvent {
  std::uint16_t columns = 0;
  std::uint16_t rows = 0;
  bool operator==(const ResizeEvent&) const = default;
};

struct FocusEvent {
  bool gained = false;
  bool operator==(const FocusEvent&) const = default;
};

// Text pasted while bracketed paste is on, delivered whole.
struct PasteEvent {
  std::string text;
  bool operator==(const PasteEvent&) const = default;
};

using Event = std::variant<KeyEvent, MouseEvent, ResizeEvent, FocusEvent, PasteEvent>;

}  // namespace kelm_cli::tui::term
