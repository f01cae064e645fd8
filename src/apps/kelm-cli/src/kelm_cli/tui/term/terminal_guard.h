#pragma once
// Puts the user's terminal back on every way out of a full-screen view: dropped normally, during
// an exception, or from a signal that ends the program (SIGTERM, SIGHUP, SIGINT, and SIGABRT from a
// failed assertion).
// Restore order: raw mode off, mouse reporting and bracketed paste off (when they were turned on), cursor shown,
// alternate screen left.

#include <string>

namespace kelm_cli::tui::term {

enum class MouseReporting { untouched, restore };
enum class BracketedPaste { untouched, restore };

class TerminalGuard {
 public:
  // Created once raw mode is on; one guard at a time.
  explicit TerminalGuard(MouseReporting mouse, BracketedPaste paste = BracketedPaste::untouched);
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

 private:
  const std::string* restore_bytes_;
};

}  // namespace kelm_cli::tui::term
