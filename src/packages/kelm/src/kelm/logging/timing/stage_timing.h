#pragma once
// The process-wide recording of timed stages: while a recording is active, every finished stage
// (checks and merges alike) is kept with its start offset and duration; outside one, recording
// a stage does nothing. Stages may be recorded from any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/logging/timing/kernel_phase.h"

namespace kelm::merge::timing {

using Clock = std::chrono::steady_clock;

struct StageTiming {
  std::string name;
  std::uint64_t start_ms = 0;    // from the recording's start; 0 for a stage that began before it
  std::uint64_t elapsed_ms = 0;  // from the stage's start to the moment it was recorded

  friend bool operator==(const StageTiming&, const StageTiming&) = default;
};

struct FinishedRecording {
  std::vector<StageTiming> stages;  // in the order recorded
  std::uint64_t started_at_unix_ms = 0;
  std::uint64_t total_ms = 0;
  // Kernel CPU milliseconds per phase between begin and finish, all eleven phases by name.
  std::map<std::string, std::uint64_t, std::less<>> kernel_cpu_ms;
};

// The handle of one active recording.
class TimingRecording {
 public:
  // Starts a recording; the stages of an earlier one that was never finished are dropped.
  static TimingRecording begin();
  // Ends the recording (no recording is active afterwards) and returns what it holds.
  FinishedRecording finish() const;

 private:
  TimingRecording(Clock::time_point start, std::chrono::system_clock::time_point wall_start,
                  const KernelCounterSample& kernel_at_begin)
      : start_(start), wall_start_(wall_start), kernel_at_begin_(kernel_at_begin) {}

  Clock::time_point start_;
  std::chrono::system_clock::time_point wall_start_;
  KernelCounterSample kernel_at_begin_;
};

// Records one finished stage that began at `start` when a recording is active. Never fails.
void record_stage(std::string_view name, Clock::time_point start);

// Seconds × 1000 plus nanoseconds ÷ 1,000,000, saturating; negative durations give 0.
std::uint64_t duration_ms(Clock::duration duration);

}  // namespace kelm::merge::timing
