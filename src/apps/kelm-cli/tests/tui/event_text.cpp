/*
 * Turns a decoded terminal event into one short line of text. The public function dispatches on
 * the event's type to an overload that formats it, and keys go through a further step that names
 * the key itself. Nothing is kept between calls.
 */
#include "event_text.h"

#include <fmt/format.h>
#include <utf8proc.h>

namespace kelm_cli::tui::term::testing {
namespace {

// The table is indexed by the numeric value of KeyCode, so it must follow the enum's order.
// Characters skip it and are written as UTF-8, at most 4 bytes with no terminator, hence the
// explicit length.
std::string key_name(const KeyEvent& key) {
  constexpr const char* kNames[] = {"char", "enter", "esc", "backspace", "tab", "back_tab", "up", "down",
                                    "left", "right", "home", "end", "page_up", "page_down", "delete"};
  if (key.code != KeyCode::character) return kNames[static_cast<int>(key.code)];
  utf8proc_uint8_t bytes[4];
  const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(key.character), bytes);
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
}

// Modifiers come in a fixed order, so ctrl and alt with c is always "key ctrl+alt+c".
std::string text_of(const KeyEvent& key) {
  std::string prefix;
  if (key.modifiers.ctrl) prefix += "ctrl+";
  if (key.modifiers.alt) prefix += "alt+";
  if (key.modifiers.shift) prefix += "shift+";
  return "key " + prefix + key_name(key);
}

std::string text_of(const MouseEvent& mouse) {
  constexpr const char* kKinds[] = {"press", "release", "drag", "move", "wheel_up", "wheel_down", "wheel_left",
                                    "wheel_right"};
  // Each name brings its own leading space, so an event without a button reads "mouse wheel_up
  // 0,0" with no gap.
  constexpr const char* kButtons[] = {"", " left", " middle", " right"};
  return fmt::format("mouse {}{} {},{}", kKinds[static_cast<int>(mouse.kind)],
                     kButtons[static_cast<int>(mouse.button)], mouse.column, mouse.row);
}

std::string text_of(const ResizeEvent& resize) { return fmt::format("resize {}x{}", resize.columns, resize.rows); }
std::string text_of(const FocusEvent& focus) { return focus.gained ? "focus gained" : "focus lost"; }
std::string text_of(const PasteEvent& paste) { return fmt::format("paste \"{}\"", paste.text); }

}  // namespace

std::string event_text(const Event& event) {
  return std::visit([](const auto& e) { return text_of(e); }, event);
}

}  // namespace kelm_cli::tui::term::testing
