/*
 * Runs jobs on joinable POSIX threads and tracks which of them have ended. spawn shares one atomic
 * flag between the new thread and its entry in running_; the thread sets the flag last, and
 * join_finished uses it to collect ended threads without waiting for running ones. join_all
 * ignores the flags and blocks until the threads end.
 */
#include "kelm_cli/tui/browser/session/job_threads.h"

#include <algorithm>
#include <stdexcept>

namespace kelm_cli::tui::browser::session {

namespace {

struct ThreadStart {
  std::optional<std::string> name;
  std::function<void()> body;
  std::shared_ptr<std::atomic<bool>> finished;
};

void* run_job_thread(void* raw) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
  if (start->name) pthread_setname_np(pthread_self(), start->name->c_str());
  // An exception leaving this call would terminate the process, so a body has to catch its own.
  start->body();
  start->body = nullptr;  // what the job held goes before the thread counts as finished
  // The release store pairs with the acquire loads below: a reader that sees true also sees what
  // the job wrote.
  start->finished->store(true, std::memory_order_release);
  return nullptr;
}

class ThreadAttributes {
 public:
  ThreadAttributes() { pthread_attr_init(&attr_); }
  ~ThreadAttributes() { pthread_attr_destroy(&attr_); }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;
  pthread_attr_t* get() { return &attr_; }

 private:
  pthread_attr_t attr_{};
};

}  // namespace

void JobThreads::spawn(const ThreadOptions& options, std::function<void()> body) {
  join_finished();
  ThreadAttributes attributes;
  const bool ready = !options.stack_size || pthread_attr_setstacksize(attributes.get(), *options.stack_size) == 0;
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto start = std::make_unique<ThreadStart>(ThreadStart{options.name, std::move(body), finished});
  pthread_t thread{};
  if (!ready || pthread_create(&thread, attributes.get(), run_job_thread, start.get()) != 0)
    throw std::runtime_error(options.failure_text);
  start.release();  // the thread owns it now
  running_.push_back({thread, std::move(finished)});
}

void JobThreads::join_finished() {
  // The predicate joins as it selects, so a handle leaves the list exactly when it has been joined
  // and cannot be joined twice.
  std::erase_if(running_, [](const Running& job) {
    if (!job.finished->load(std::memory_order_acquire)) return false;
    pthread_join(job.thread, nullptr);
    return true;
  });
}

bool JobThreads::all_finished() const {
  // An empty list counts as finished.
  return std::ranges::all_of(running_, [](const Running& job) { return job.finished->load(std::memory_order_acquire); });
}

void JobThreads::join_all() {
  for (const Running& job : running_) pthread_join(job.thread, nullptr);
  running_.clear();
}

}  // namespace kelm_cli::tui::browser::session
