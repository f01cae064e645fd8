/*
 * Joins the caller's description and the system's text for an error number into one message.
 */
#include "kelm_cli/tui/term/term_error.h"

#include <cstring>
#include <fmt/format.h>

namespace kelm_cli::tui::term {

TermError system_error(std::string_view what, int error_number) {
  return TermError{fmt::format("{}: {}", what, std::strerror(error_number))};
}

}  // namespace kelm_cli::tui::term
