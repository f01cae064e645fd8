#pragma once
// The browser's background threads, with an optional name and stack size. They are joined
// before the session ends: a job still running while the process tears down its process-wide
// state (the rule pack, the caches) would crash it, and its temporary directories would stay
// behind. A thread that cannot be started throws `failure_text`, so the terminal loop unwinds and
// restores the terminal before the message shows.

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelm_cli::tui::browser::session {

struct ThreadOptions {
  std::optional<std::string> name;        // at most 15 bytes, as the system allows
  std::optional<std::size_t> stack_size;  // the platform default when none
  std::string failure_text;
};

class JobThreads {
 public:
  JobThreads() = default;
  JobThreads(const JobThreads&) = delete;
  JobThreads& operator=(const JobThreads&) = delete;
  ~JobThreads() { join_all(); }

  // Starts `body` on a new thread; threads that have finished meanwhile are joined first.
  void spawn(const ThreadOptions& options, std::function<void()> body);
  // Waits for every thread started so far.
  void join_all();
  // True when every thread started so far has run its job to the end.
  bool all_finished() const;

 private:
  struct Running {
    pthread_t thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  void join_finished();

  std::vector<Running> running_;
};

}  // namespace kelm_cli::tui::browser::session
