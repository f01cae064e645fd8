#pragma once
// The escape sequences the terminal layer writes to switch the user's terminal between modes.

#include <string>
#include <string_view>

namespace kelm_cli::tui::term::sequences {

inline constexpr std::string_view enter_alternate_screen = "\x1b[?1049h";
inline constexpr std::string_view leave_alternate_screen = "\x1b[?1049l";
// Normal, button-event and any-event tracking, then the 1015 and SGR coordinate forms.
inline constexpr std::string_view mouse_on = "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1015h\x1b[?1006h";
// The same five modes, switched off in the reverse order.
inline constexpr std::string_view mouse_off = "\x1b[?1006l\x1b[?1015l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
// A paste arrives as one event, not as keys that would act one by one.
inline constexpr std::string_view bracketed_paste_on = "\x1b[?2004h";
inline constexpr std::string_view bracketed_paste_off = "\x1b[?2004l";
inline constexpr std::string_view hide_cursor = "\x1b[?25l";
inline constexpr std::string_view show_cursor = "\x1b[?25h";

// Sets the system clipboard (selection "c") to `text` through the terminal: OSC 52 with the
// standard Base64 of the text's bytes, ended by ESC and a backslash.
std::string copy_to_clipboard(std::string_view text);

}  // namespace kelm_cli::tui::term::sequences
