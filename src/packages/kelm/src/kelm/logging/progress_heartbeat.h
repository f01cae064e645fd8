#pragma once
// A line at least every two seconds while a command works without saying anything, so that a
// long stage never looks hung: "[simplify] bind runtime: working elapsed_s=6". Stages name
// themselves with `progress_stage`; every progress line shown counts as a sign of life. Nothing
// shows at -q (logging/progress.h).

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

namespace kelm::logging {

inline constexpr std::chrono::seconds kHeartbeatPeriod{2};

// The stage the command is in now. Naming a stage shows nothing, so it is no sign of life.
void progress_stage(std::string_view stage);
// A progress line was just shown.
void progress_activity();

// While alive, a thread writes the heartbeat line through `write` (one whole line, ending in
// "\n") whenever a period passed without a sign of life.
class ProgressHeartbeat {
 public:
  explicit ProgressHeartbeat(std::function<void(std::string_view line)> write);
  ProgressHeartbeat(const ProgressHeartbeat&) = delete;
  ProgressHeartbeat& operator=(const ProgressHeartbeat&) = delete;
  ~ProgressHeartbeat();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kelm::logging
