#pragma once
// The materialize progress of a merge run: an observer told about every applied unit, and a
// throttled standard-error line that redraws itself at a terminal.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "kelm/logging/progress.h"

namespace kelm::merge::run {

using ProgressClock = std::chrono::steady_clock;

struct ProgressEvent {
  std::size_t applied = 0;
  std::size_t total = 0;
  std::chrono::nanoseconds elapsed{};
  // The phase codes the analysis driver uses when it announces materializing.
  std::uint8_t stage_code = 0;
  std::uint8_t phase_code = 2;
};

class ProgressObserver {
 public:
  virtual ~ProgressObserver() = default;
  virtual void update(const ProgressEvent& event) = 0;
};

struct ProgressState {
  std::size_t total = 0;
  std::size_t applied = 0;
  bool stderr_is_terminal = false;
  ProgressClock::time_point last_print{};
  ProgressObserver* observer = nullptr;  // optional
  ProgressClock::time_point observer_start{};
  // Tests substitute both; the defaults read the steady clock and write standard error.
  std::function<ProgressClock::time_point()> now = [] { return ProgressClock::now(); };
  std::function<void(std::string_view text)> write;
};

inline constexpr std::size_t kProgressEveryUnits = 200;
inline constexpr std::chrono::milliseconds kProgressEvery{200};

// Writes the text to standard error under its lock and flushes; errors are dropped.
void write_stderr_text(std::string_view text);
// The same, when the command's verbosity shows progress of that level.
void write_progress_text(std::string_view text, logging::ProgressDetail level);

// Called once after every applied unit.
void report_progress_tick(ProgressState& state);

// Ends a redrawn terminal line; nothing for a pipe.
void finish_progress_line(bool stderr_is_terminal,
                          const std::function<void(std::string_view)>& write = write_stderr_text);

}  // namespace kelm::merge::run
