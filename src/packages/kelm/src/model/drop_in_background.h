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

}  // namespace detail

template <typename T>
void drop_in_background(T value) {
  detail::release_in_background(std::make_unique<detail::ReleaseJobOf<T>>(std::move(value)));
}

// Blocks until every release started so far has finished. Runs by itself at normal process exit;
// callable earlier by code that needs memory back (and by tests).
void wait_for_background_releases();

}  // namespace kelm::model
