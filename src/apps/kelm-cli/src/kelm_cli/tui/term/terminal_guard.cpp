#include "kelm_cli/tui/term/terminal_guard.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>
#include <unistd.h>

#include "kelm_cli/tui/term/raw_mode.h"
#include "kelm_cli/tui/term/sequences.h"

namespace kelm_cli::tui::term {
namespace {

// SIGINT too: in raw mode Ctrl-C is a key, so the signal comes from `kill`, and a merge ends on it
// by itself a moment later.
constexpr std::array<int, 4> kGuardedSignals{SIGTERM, SIGHUP, SIGINT, SIGABRT};

std::string restore_bytes(MouseReporting mouse, BracketedPaste paste) {
  std::string bytes;
  if (mouse == MouseReporting::restore) bytes += sequences::mouse_off;
  if (paste == BracketedPaste::restore) bytes += sequences::bracketed_paste_off;
  bytes += sequences::show_cursor;
  bytes += sequences::leave_alternate_screen;
  return bytes;
}

const std::string kRestoreWithMouseAndPaste = restore_bytes(MouseReporting::restore, BracketedPaste::restore);
const std::string kRestoreWithMouse = restore_bytes(MouseReporting::restore, BracketedPaste::untouched);
const std::string kRestoreWithPaste = restore_bytes(MouseReporting::untouched, BracketedPaste::restore);
const std::string kRestoreWithoutModes = restore_bytes(MouseReporting::untouched, BracketedPaste::untouched);

const std::string* restore_bytes_for(MouseReporting mouse, BracketedPaste paste) {
  if (mouse == MouseReporting::restore)
    return paste == BracketedPaste::restore ? &kRestoreWithMouseAndPaste : &kRestoreWithMouse;
  return paste == BracketedPaste::restore ? &kRestoreWithPaste : &kRestoreWithoutModes;
}

// What the signal handler writes; set before the handlers are installed.
const std::string* volatile g_signal_restore_bytes = nullptr;
// Set once a signal handler has given the terminal back. Leaving the alternate screen a second
// time would put the cursor back where the screen was entered, over the lines printed since
// (the interrupt's own message among them).
volatile std::sig_atomic_t g_restored_by_signal = 0;
std::array<struct sigaction, kGuardedSignals.size()> g_previous_actions{};
std::array<bool, kGuardedSignals.size()> g_handler_installed{};

// Writes with write(2) alone; a short or failed write ends it (nothing else is safe here).
void write_restore_bytes(std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void guard_signal_handler(int signal_number) {
  const int saved_errno = errno;
  restore_mode_from_signal_handler();
  if (const std::string* bytes = g_signal_restore_bytes) {
    write_restore_bytes(*bytes);
    g_restored_by_signal = 1;
  }
  // Hand the signal to whoever had it before (usually the default: end the process); it is
  // blocked while this handler runs, so it arrives as soon as the handler returns.
  for (std::size_t i = 0; i < kGuardedSignals.size(); ++i)
    if (kGuardedSignals[i] == signal_number) ::sigaction(signal_number, &g_previous_actions[i], nullptr);
  ::raise(signal_number);
  errno = saved_errno;
}

void install_guard_handlers() {
  for (std::size_t i = 0; i < kGuardedSignals.size(); ++i) {
    struct sigaction current{};
    ::sigaction(kGuardedSignals[i], nullptr, &current);
    // An ignored signal (SIGHUP under nohup) stays ignored: it would not end the program.
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction action{};
    action.sa_handler = guard_signal_handler;
    ::sigemptyset(&action.sa_mask);
    g_handler_installed[i] = ::sigaction(kGuardedSignals[i], &action, &g_previous_actions[i]) == 0;
  }
}

void remove_guard_handlers() {
  for (std::size_t i = 0; i < kGuardedSignals.size(); ++i) {
    if (g_handler_installed[i]) ::sigaction(kGuardedSignals[i], &g_previous_actions[i], nullptr);
    g_handler_installed[i] = false;
  }
}

}  // namespace

TerminalGuard::TerminalGuard(MouseReporting mouse, BracketedPaste paste) : restore_bytes_(restore_bytes_for(mouse, paste)) {
  g_signal_restore_bytes = restore_bytes_;
  g_restored_by_signal = 0;
  install_guard_handlers();
}

TerminalGuard::~TerminalGuard() {
  remove_guard_handlers();
  g_signal_restore_bytes = nullptr;
  (void)disable_raw_mode();
  if (g_restored_by_signal == 0) write_restore_bytes(*restore_bytes_);
}

}  // namespace kelm_cli::tui::term
