#pragma once
// What running one test session hands back to the judge: how the game ended, how long it ran,
// the texts of its two logs and whether the player's own user directory stayed untouched.
// Header-only, so that the test library reads it without linking the runner.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kelm_runner {

struct Timing {
  // From just before the game was started until it had ended or been stopped.
  std::uint64_t wall_ms = 0;
  // The phases; a session run leaves them absent.
  std::optional<std::uint64_t> launch_ms;
  std::optional<std::uint64_t> in_game_ms;
  std::optional<std::uint64_t> teardown_ms;

  friend bool operator==(const Timing&, const Timing&) = default;
};

// How the game process ended. Alternatives in declaration order.
struct GameExit {
  struct Success {
    friend bool operator==(const Success&, const Success&) = default;
  };
  struct Failed {
    std::optional<std::int32_t> code;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  struct TimedOut {
    std::uint64_t seconds = 0;  // the limit's whole seconds
    friend bool operator==(const TimedOut&, const TimedOut&) = default;
  };
  struct LaunchFailed {
    std::string message;
    friend bool operator==(const LaunchFailed&, const LaunchFailed&) = default;
  };
  struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
  };

  std::variant<Success, Failed, TimedOut, LaunchFailed, Cancelled> value;

  // The name reports write for the alternative.
  std::string_view name() const {
    static constexpr std::string_view kNames[] = {"success", "failed", "timed_out", "launch_failed", "cancelled"};
    return kNames[value.index()];
  }

  friend bool operator==(const GameExit&, const GameExit&) = default;
};

struct SessionRun {
  Timing timing;
  // Program path and arguments joined by single spaces, nothing quoted.
  std::string launch;
  // "logs/game.log" and "logs/error.log" of the isolated user directory; absent when unreadable.
  std::optional<std::string> game_log;
  std::optional<std::string> error_log;
  GameExit exit;
  // No file of the player's real user directory changed.
  bool profile_intact = false;

  friend bool operator==(const SessionRun&, const SessionRun&) = default;
};

}  // namespace kelm_runner
