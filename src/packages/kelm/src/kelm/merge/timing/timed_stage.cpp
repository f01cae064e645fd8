#include "kelm/merge/timing/timed_stage.h"

#include <fmt/format.h>

#include "kelm/input/mod_snapshot/progress_lines.h"
#include "kelm/logging/progress_heartbeat.h"

namespace kelm::merge::timing {

Clock::time_point start_stage(std::string_view name, logging::ProgressDetail level) {
  logging::progress_stage(name);
  input::mod_snapshot::emit_progress_line(fmt::format("[merge] {}: start\n", name), level);
  return Clock::now();
}

void finish_stage(std::string_view name, Clock::time_point start, std::string_view detail,
                  logging::ProgressDetail level, std::string_view outcome) {
  // The printed time uses the recorded time's rule: a steady-clock duration in signed 64-bit
  // nanoseconds never reaches the 64-bit millisecond limit, so nothing saturates here.
  const std::uint64_t elapsed = duration_ms(Clock::now() - start);
  if (detail.empty())
    input::mod_snapshot::emit_progress_line(fmt::format("[merge] {}: {} elapsed_ms={}\n", name, outcome, elapsed),
                                            level);
  else
    input::mod_snapshot::emit_progress_line(
        fmt::format("[merge] {}: {} elapsed_ms={} {}\n", name, outcome, elapsed, detail), level);
  record_stage(name, start);
}

}  // namespace kelm::merge::timing
