#pragma once
// One timed stage of a check: "check {stage}: start" and "check {stage}: done" events on the
// check progress stream, the done event with the elapsed milliseconds and an optional summary,
// and the stage's timing recorded under "check {stage}".

#include <string>
#include <string_view>

#include "kelm/logging/timing/stage_timing.h"

namespace kelm::check {

class CheckStage {
 public:
  // Emits the start event, then takes the start instant.
  explicit CheckStage(std::string_view name);
  CheckStage(const CheckStage&) = delete;
  CheckStage& operator=(const CheckStage&) = delete;

  // Records the timing and emits the done event; the summary only when it is not empty.
  void done(const std::string& summary = {});

 private:
  std::string name_;
  merge::timing::Clock::time_point start_;
};

}  // namespace kelm::check
