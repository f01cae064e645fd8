#pragma once
// Raw mode on standard input: bytes arrive one by one, unechoed, with no signal keys and no
// line editing. The attributes in force before are saved and put back exactly.

#include <expected>

#include "kelm_cli/tui/term/term_error.h"

namespace kelm_cli::tui::term {

// Saves standard input's attributes and switches it to raw mode. Fails with "standard input is
// not a terminal" on anything else; callers that want their own message check first. Enabling
// it again while it is on changes nothing, so the first saved attributes are the ones restored.
std::expected<void, TermError> enable_raw_mode();

// Restores the saved attributes; nothing happens when raw mode is off.
std::expected<void, TermError> disable_raw_mode();

// The restore of disable_raw_mode for signal handlers: tcsetattr alone, errors ignored.
void restore_mode_from_signal_handler() noexcept;

}  // namespace kelm_cli::tui::term
