/*
 * Runs a background thread that writes a "working" line when no sign of life was noted for
 * kHeartbeatPeriod. Other threads report into one mutex-guarded Activity, which the thread polls
 * about every 200 ms. The destructor sets the stop flag, wakes the thread and joins it.
 */
#include "kelm/logging/progress_heartbeat.h"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "kelm/logging/progress.h"

namespace kelm::logging {
namespace {

using Clock = std::chrono::steady_clock;

// What the heartbeat reports: the current stage and the last sign of life, shared by every
// thread that makes progress.
struct Activity {
  std::mutex mutex;
  std::string stage;
  Clock::time_point last = Clock::now();
};

Activity& activity() {
  static Activity instance;
  return instance;
}

}  // namespace

void progress_stage(std::string_view stage) {
  Activity& a = activity();
  const std::lock_guard lock(a.mutex);
  a.stage = stage;
}

void progress_activity() {
  Activity& a = activity();
  const std::lock_guard lock(a.mutex);
  a.last = Clock::now();
}

struct ProgressHeartbeat::State {
  std::function<void(std::string_view)> write;
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  Clock::time_point start = Clock::now();
  std::thread thread;

  void run() {
    std::unique_lock lock(mutex);
    // wait_for returns the predicate's value: a timeout without stop runs the body, a stop ends
    // the loop.
    while (!wake.wait_for(lock, std::chrono::milliseconds(200), [&] { return stop; })) {
      std::string line;
      {
        Activity& a = activity();
        const std::lock_guard seen(a.mutex);
        const auto now = Clock::now();
        if (now - a.last < kHeartbeatPeriod) continue;
        // The heartbeat counts as activity itself, so a silent command gets lines about two
        // seconds apart, not one per poll.
        a.last = now;
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - start).count();
        line = fmt::format("{} {}: working elapsed_s={}\n", progress_prefix(), a.stage.empty() ? "start" : a.stage,
                           elapsed);
      }
      // The activity lock is released by now, so `write` may itself call progress_activity without
      // deadlock.
      if (progress_shown(ProgressDetail::Stage)) write(line);
    }
  }
};

ProgressHeartbeat::ProgressHeartbeat(std::function<void(std::string_view line)> write)
    : state_(std::make_unique<State>()) {
  state_->write = std::move(write);
  // Restarts the silent period, since the last sign of life may be long past.
  progress_activity();
  // The writer must be in place before the thread starts.
  state_->thread = std::thread([s = state_.get()] { s->run(); });
}

ProgressHeartbeat::~ProgressHeartbeat() {
  {
    const std::lock_guard lock(state_->mutex);
    state_->stop = true;
  }
  state_->wake.notify_all();
  state_->thread.join();
}

}  // namespace kelm::logging
