/*
 * Measures the screen once on opening, then paints each frame into a new buffer of the current
 * size; the writer turns that into the bytes sent to the descriptor.
 */
#include "kelm_cli/tui/term/terminal.h"

#include "kelm_cli/tui/term/fd_output.h"

namespace kelm_cli::tui::term {

std::expected<Terminal, TermError> Terminal::open(int fd) {
  const auto size = query_terminal_size(fd);
  if (!size) return std::unexpected(size.error());
  return Terminal(fd, *size, colour_mode_from_environment());
}

std::expected<void, TermError> Terminal::draw(const std::function<void(Buffer&)>& paint) {
  Buffer buffer(Rect{0, 0, size_.columns, size_.rows});
  paint(buffer);
  const std::string bytes = writer_.update(buffer);
  return write_all(fd_, bytes);
}

}  // namespace kelm_cli::tui::term
