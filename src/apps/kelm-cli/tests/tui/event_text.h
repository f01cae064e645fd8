#pragma once
// Test helper: events as short texts, for failure messages and for the driver program, which
// prints what it decoded so that the terminal tests can read it off the screen.

#include <string>

#include "kelm_cli/tui/term/event.h"

namespace kelm_cli::tui::term::testing {

// "key a", "key ctrl+c", "key alt+up", "mouse press left 4,2", "mouse wheel_up 0,0",
// "resize 100x30", "focus gained", "paste \"q\"".
std::string event_text(const Event& event);

}  // namespace kelm_cli::tui::term::testing
