#pragma once
// Test-only behaviours, named in the variable KELM_FAKE_GAME as a comma-separated list. Each one
// exists because a test of the runner or of the test command needs the game to misbehave in a
// particular way; the real game has none of them.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kelm_fake_game {

inline constexpr std::string_view kBehavioursVariable = "KELM_FAKE_GAME";

struct Behaviours {
  // Applied at start, in this order.
  std::optional<std::string> pid_file;       // pid-file=P: the process id is written to P
  std::optional<std::string> touch_profile;  // touch-profile=DIR: DIR/settings.txt and DIR/game_data.json
  unsigned interrupt_parent = 0;             // interrupt-parent=N: N interrupts to the parent
  std::optional<int> exit_code;              // exit=N: exit with N after the trace and empty logs
  bool hang = false;                         // hang: stay up, write nothing
  // Applied while running.
  bool no_end = false;          // no-end: lines ending in " END" are dropped
  bool foreign_marker = false;  // foreign-marker: another run id in every line's marker
  bool no_error_log = false;    // no-error-log: error.log is never created
};

// The behaviours of a list; an unknown name or a bad number gives the message to print.
std::expected<Behaviours, std::string> parse_behaviours(std::string_view list);

}  // namespace kelm_fake_game
