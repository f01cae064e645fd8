/*
 * Refuses to start unless both standard input and standard output are terminals; redirecting
 * either one prints a hint and gives exit status 2, not an IoError.
 */
#include "kelm_cli/tui/browser.h"

#include <cstdio>
#include <unistd.h>

namespace kelm_cli::tui::browser {

std::expected<int, IoError> run() {
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    std::fputs("error: bare `kelm` opens an interactive terminal browser and needs a TTY; run `kelm --help` for "
               "subcommands\n",
               stderr);
    return 2;
  }
  return std::unexpected(IoError{"the terminal browser is not available in this build yet"});
}

}  // namespace kelm_cli::tui::browser
