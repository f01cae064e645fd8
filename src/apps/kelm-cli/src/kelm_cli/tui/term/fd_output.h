#pragma once
// Writing whole byte strings to a descriptor: the terminal takes large frames in pieces.

#include <expected>
#include <string_view>

#include "kelm_cli/tui/term/term_error.h"

namespace kelm_cli::tui::term {

// Writes every byte, retrying after interrupted and partial writes.
std::expected<void, TermError> write_all(int fd, std::string_view bytes);

}  // namespace kelm_cli::tui::term
