/*
 * Switches standard input in and out of raw mode, sharing one saved set of attributes and one flag
 * between the normal calls and the signal handler's restore. The flag says whether the saved
 * attributes may be applied.
 */
#include "kelm_cli/tui/term/raw_mode.h"

#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace kelm_cli::tui::term {
namespace {

struct termios g_saved_attributes{};
// Read by signal handlers, so it is a lock-free flag, set only after the attributes are saved.
volatile std::sig_atomic_t g_raw_mode_on = 0;

}  // namespace

std::expected<void, TermError> enable_raw_mode() {
  if (g_raw_mode_on != 0) return {};
  if (::isatty(STDIN_FILENO) == 0) return std::unexpected(TermError{"standard input is not a terminal"});
  struct termios saved{};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return std::unexpected(system_error("cannot read the terminal mode", errno));
  struct termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // A read waits for at least one byte, with no timeout.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_saved_attributes = saved;
  // Set before the switch, so a signal arriving during tcsetattr still finds attributes to
  // restore.
  g_raw_mode_on = 1;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    const int error = errno;
    g_raw_mode_on = 0;
    return std::unexpected(system_error("cannot switch the terminal to raw mode", error));
  }
  return {};
}

std::expected<void, TermError> disable_raw_mode() {
  if (g_raw_mode_on == 0) return {};
  // On failure the flag stays set, so a later call can try again.
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_attributes) != 0)
    return std::unexpected(system_error("cannot restore the terminal mode", errno));
  g_raw_mode_on = 0;
  return {};
}

void restore_mode_from_signal_handler() noexcept {
  if (g_raw_mode_on == 0) return;
  // The interrupted code may be about to read errno, so tcsetattr must not leave its own value
  // there.
  const int saved_errno = errno;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_attributes);
  errno = saved_errno;
}

}  // namespace kelm_cli::tui::term
