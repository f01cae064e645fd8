/*
 * Asks the kernel through TIOCGWINSZ; a failed call, as on a descriptor that is no terminal,
 * returns errno's reason.
 */
#include "kelm_cli/tui/term/terminal_size.h"

#include <cerrno>
#include <sys/ioctl.h>

namespace kelm_cli::tui::term {

std::expected<TerminalSize, TermError> query_terminal_size(int fd) {
  struct winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0)
    return std::unexpected(system_error("cannot read the terminal size", errno));
  return TerminalSize{size.ws_col, size.ws_row};
}

}  // namespace kelm_cli::tui::term
