#pragma once
// What the dialog reads from the terminal: the next key (a size change resizes the terminal and
// asks for a new frame), and the input that was pending before the dialog appeared.

#include <expected>
#include <optional>

#include "kelm_cli/tui/term/event.h"
#include "kelm_cli/tui/term/event_reader.h"
#include "kelm_cli/tui/term/term_error.h"
#include "kelm_cli/tui/term/terminal.h"

namespace kelm_cli::tui::conflict_handler {

// Waits for the next event: a key, or nothing for any other event (after which the caller draws
// again).
std::expected<std::optional<term::KeyEvent>, term::TermError> next_key(term::Terminal& terminal,
                                                                      term::EventReader& events);

// Reads and drops every event that is ready without waiting: keys typed while the merge ran
// before the dialog appeared are not choices.
std::expected<void, term::TermError> discard_pending_input(term::Terminal& terminal, term::EventReader& events);

}  // namespace kelm_cli::tui::conflict_handler
