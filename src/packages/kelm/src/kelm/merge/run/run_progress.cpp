/*
 * Counts applied units and shows the progress. A tick advances the shared `ProgressState`, tells
 * the observer, then passes a throttled line to the state's writer or, without one, to standard
 * error.
 */
#include "kelm/merge/run/run_progress.h"

#include <cstdio>
#include <string>

#include <fmt/format.h>

namespace kelm::merge::run {

void write_stderr_text(std::string_view text) {
  ::flockfile(stderr);
  (void)std::fwrite(text.data(), 1, text.size(), stderr);
  (void)std::fflush(stderr);
  ::funlockfile(stderr);
}

void write_progress_text(std::string_view text, logging::ProgressDetail level) {
  if (logging::progress_shown(level)) write_stderr_text(text);
}

void report_progress_tick(ProgressState& state) {
  ++state.applied;
  const ProgressClock::time_point now = state.now();
  if (state.observer != nullptr) {
    state.observer->update(ProgressEvent{state.applied, state.total, now - state.observer_start});
  }
  // Prints at each multiple of 200 units, or once 200 ms have passed since the last print.
  if (state.applied % kProgressEveryUnits != 0 && now - state.last_print < kProgressEvery) return;
  state.last_print = now;
  // Rounds down: 50 of 400 gives 12. A total of zero would divide by zero, so it counts as 100.
  const std::size_t percent = state.total == 0 ? 100 : state.applied * 100 / state.total;
  const std::string line =
      state.stderr_is_terminal
          ? fmt::format("\r[merge] materialize: {}/{} files ({}%)        ", state.applied, state.total, percent)
          : fmt::format("[merge] materialize: {}/{} files ({}%)\n", state.applied, state.total, percent);
  if (state.write) {
    state.write(line);
  } else {
    write_progress_text(line, logging::ProgressDetail::Detail);
  }
}

void finish_progress_line(bool stderr_is_terminal, const std::function<void(std::string_view)>& write) {
  if (stderr_is_terminal) write("\n");
}

}  // namespace kelm::merge::run
