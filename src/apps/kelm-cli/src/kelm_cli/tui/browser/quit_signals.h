#pragma once
// A closed terminal (SIGHUP) or a termination request (SIGTERM, SIGINT from outside: in raw mode
// Ctrl-C is a key) ends the browser the way q does, through the terminal loop, so that its jobs
// are stopped and joined and their temporary directories removed before the process ends. The
// handlers only note the signal; the earlier ones come back when the value goes.

#include <csignal>

namespace kelm_cli::tui::browser {

class QuitSignals {
 public:
  QuitSignals();
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // The first signal received, or 0.
  int received() const;
};

}  // namespace kelm_cli::tui::browser
