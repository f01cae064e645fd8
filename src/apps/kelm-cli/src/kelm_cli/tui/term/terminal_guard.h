#pragma once
// Puts the user's terminal back on every way out of a full-screen view: dropped normally, during
// an exception, or from a fatal signal (SIGTERM, SIGHUP, and SIGABRT from a failed assertion).
// Restore order: raw mode off, mouse reporting off (when it was turned on), cursor shown,
// alternate screen left.

namespace kelm_cli::tui::term {

enum class MouseReporting { untouched, restore };

class TerminalGuard {
 public:
  // Created once raw mode is on; one guard at a time.
  explicit TerminalGuard(MouseReporting mouse);
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

 private:
  MouseReporting mouse_;
};

}  // namespace kelm_cli::tui::term
