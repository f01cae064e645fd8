#pragma once
// Frees a large value (the working state of a check or merge run) on a short-lived thread named
// "kelm-release", so that the caller returns its result without waiting for the freeing.
//
// Release threads are not joined by the caller, but the process does not end under them: an
// exit handler waits for every pending release before static objects are destroyed (a value's
// destructor may still use process-wide state). A process that leaves through `_exit` or
// `quick_exit` skips that wait; the system then reclaims the memory as it would anyway.

#include <memory>
#include <utility>

namespace kelm::model {

namespace detail {

struct ReleaseJob {
  virtual ~ReleaseJob() = default;
};

template <typename T>
struct ReleaseJobOf final : ReleaseJob {
  explicit ReleaseJobOf(T&& v) : value(std::move(v)) {}
  T value;
};

// Starts a release thread that destroys `job`. When no thread can be started, destroys it on
// the calling thread before returning.
void release_in_background(std::unique_ptr<ReleaseJob> job);

// `empty(value)` runs first on the release thread, for a value that knows a faster way to free
// its parts than its destructor's one by one.
template <typename T, typename Empty>
struct ReleaseJobWith final : ReleaseJob {
  ReleaseJobWith(T&& v, Empty e) : value(std::move(v)), empty(std::move(e)) {}
  ~ReleaseJobWith() override { empty(value); }
  T value;
  Empty empty;
};

}  // namespace detail

template <typename T>
void drop_in_background(T value) {
  detail::release_in_background(std::make_unique<detail::ReleaseJobOf<T>>(std::move(value)));
}

// The same, emptying the value through `empty` before it is destroyed.
template <typename T, typename Empty>
void drop_in_background(T value, Empty empty) {
  detail::release_in_background(std::make_unique<detail::ReleaseJobWith<T, Empty>>(std::move(value), std::move(empty)));
}

// Runs `work` on a release thread, for work whose outcome no caller waits on (a cache file
// written for later runs): the process still waits for it at exit.
template <typename Work>
void run_in_background(Work work) {
  drop_in_background(std::move(work), [](Work& w) { w(); });
}

// Blocks until every release started so far has finished. Runs by itself at normal process exit;
// callable earlier by code that needs memory back (and by tests).
void wait_for_background_releases();

}  // namespace kelm::model
