#pragma once
// The browser's terminal side effects: the clipboard and mouse reporting through escape sequences
// on the terminal's output, and the Workshop pages through the system's opener. A failure is a
// message for the error line; the browser goes on.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kelm_cli/tui/browser/app/app.h"
#include "kelm_cli/tui/term/term_error.h"

namespace kelm_cli::tui::browser {

// Writes bytes to the terminal, flushed.
using TerminalWriter = std::function<std::expected<void, term::TermError>(std::string_view)>;

// Nothing when the effect was carried out, else the message to show.
std::optional<std::string> carry_out(const app::BrowserEffect& effect, const TerminalWriter& write);

}  // namespace kelm_cli::tui::browser
