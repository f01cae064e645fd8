/*
 * Writes a byte string in a loop, dropping from the front what each write accepted until nothing
 * is left; an empty string makes no system call.
 */
#include "kelm_cli/tui/term/fd_output.h"

#include <cerrno>
#include <unistd.h>

namespace kelm_cli::tui::term {

std::expected<void, TermError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error("cannot write to the terminal", errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace kelm_cli::tui::term
