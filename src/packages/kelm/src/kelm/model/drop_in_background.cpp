#include "kelm/model/drop_in_background.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

namespace kelm::model {
namespace {

// Never destroyed: release threads may still touch it while the process is exiting.
struct PendingReleases {
  std::mutex lock;
  std::condition_variable idle;
  std::size_t count = 0;
};

PendingReleases& pending() {
  static PendingReleases* cell = [] {
    auto* created = new PendingReleases();
    // Registered after every static constructed before the first release, so it runs before
    // their destructors.
    std::atexit(wait_for_background_releases);
    return created;
  }();
  return *cell;
}

void finish_one(PendingReleases& state) {
  std::lock_guard guard(state.lock);
  --state.count;
  if (state.count == 0) state.idle.notify_all();
}

}  // namespace

namespace detail {

void release_in_background(std::unique_ptr<ReleaseJob> job) {
  PendingReleases& state = pending();
  {
    std::lock_guard guard(state.lock);
    ++state.count;
  }
  ReleaseJob* raw = job.get();
  try {
    std::thread thread([raw, &state] {
      pthread_setname_np(pthread_self(), "kelm-release");
      delete raw;
      finish_one(state);
    });
    job.release();  // the thread owns it now
    thread.detach();
  } catch (const std::system_error&) {
    // No thread: the value is freed here, which only costs the caller the time of freeing it.
    job.reset();
    finish_one(state);
  }
}

}  // namespace detail

void wait_for_background_releases() {
  PendingReleases& state = pending();
  std::unique_lock guard(state.lock);
  state.idle.wait(guard, [&state] { return state.count == 0; });
}

}  // namespace kelm::model
