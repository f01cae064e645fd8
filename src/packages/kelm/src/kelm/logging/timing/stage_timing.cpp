/*
 * Keeps one process-wide list of timed stages behind a mutex. Beginning a recording installs an
 * empty list and the time origin, each recorded stage is appended while the list exists, and
 * finishing moves the list out and clears it. The presence of the optional is itself the "active"
 * flag. Durations come from the steady clock; the system clock only dates the start.
 */
#include "kelm/logging/timing/stage_timing.h"

#include <limits>
#include <mutex>
#include <optional>

namespace kelm::merge::timing {
namespace {

struct RecordingState {
  std::mutex mutex;
  std::optional<std::vector<StageTiming>> stages;
  Clock::time_point start;
};

RecordingState& state() {
  static RecordingState s;
  return s;
}

}  // namespace

std::uint64_t duration_ms(Clock::duration duration) {
  if (duration.count() <= 0) return 0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  // Splitting off whole seconds leaves under one second here, so the later division gives at most
  // 999: 2.5 s becomes 2 * 1000 + 500 = 2500.
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(duration - seconds).count();
  const auto whole = static_cast<std::uint64_t>(seconds.count());
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  if (whole > kMax / 1000) return kMax;
  const std::uint64_t ms = whole * 1000;
  const auto rest = static_cast<std::uint64_t>(nanos / 1'000'000);
  return ms > kMax - rest ? kMax : ms + rest;
}

TimingRecording TimingRecording::begin() {
  const auto start = Clock::now();
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.stages.emplace();
    s.start = start;
  }
  return TimingRecording(start, std::chrono::system_clock::now(), sample_kernel_counters());
}

FinishedRecording TimingRecording::finish() const {
  FinishedRecording finished;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.stages) finished.stages = std::move(*s.stages);
    // Moving the vector out leaves the optional engaged, so this reset is what ends the recording.
    s.stages.reset();
  }
  const auto since_epoch = wall_start_.time_since_epoch();
  if (since_epoch.count() > 0)
    finished.started_at_unix_ms =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
  finished.total_ms = duration_ms(Clock::now() - start_);
  finished.kernel_cpu_ms = kernel_cpu_ms(sample_kernel_counters(), kernel_at_begin_);
  return finished;
}

void record_stage(std::string_view name, Clock::time_point start) {
  // Taken before the lock, so waiting for other threads does not lengthen the stage.
  const std::uint64_t elapsed = duration_ms(Clock::now() - start);
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.stages) return;
  s.stages->push_back(StageTiming{std::string(name), duration_ms(start - s.start), elapsed});
}

}  // namespace kelm::merge::timing
