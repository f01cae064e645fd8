/*
 * Records the first quit signal while a QuitSignals value lives and puts the earlier handlers back
 * when it goes. The state is global because a handler can reach nothing else, so two values must
 * not overlap.
 */
#include "kelm_cli/tui/browser/quit_signals.h"

#include <array>

namespace kelm_cli::tui::browser {

namespace {

constexpr std::array<int, 3> kQuitSignals = {SIGHUP, SIGTERM, SIGINT};

// The one cell a signal handler may write; read by the terminal loop.
volatile std::sig_atomic_t g_received = 0;

struct sigaction g_previous[kQuitSignals.size()];

void note_signal(int signal) {
  if (g_received == 0) g_received = signal;
}

}  // namespace

QuitSignals::QuitSignals() {
  // Cleared before the handlers go in; clearing it afterwards could lose a signal that had just
  // arrived.
  g_received = 0;
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kQuitSignals.size(); ++i) sigaction(kQuitSignals[i], &action, &g_previous[i]);
}

QuitSignals::~QuitSignals() {
  for (std::size_t i = 0; i < kQuitSignals.size(); ++i) sigaction(kQuitSignals[i], &g_previous[i], nullptr);
}

int QuitSignals::received() const { return g_received; }

}  // namespace kelm_cli::tui::browser
