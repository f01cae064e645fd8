#pragma once
// Lines for the user's terminal. Text taken from mods is shown with its control characters
// escaped, so a string in a mod file cannot move the cursor or recolour the terminal; each
// line goes out in one write, so lines of units merged in parallel never interleave.

#include <functional>
#include <string>
#include <string_view>

namespace kelm::merge::resolution::terminal_text {

// Control characters other than tab (U+0000-U+001F, U+007F-U+009F) as \u{hex}.
std::string terminal_safe(std::string_view text);

// Receives one line without its line break.
using LineSink = std::function<void(std::string_view line)>;

// Writes each line and its line break to standard error in one write; errors are ignored.
LineSink stderr_lines();

}  // namespace kelm::merge::resolution::terminal_text
