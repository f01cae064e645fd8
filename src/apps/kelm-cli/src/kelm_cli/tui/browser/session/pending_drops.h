#pragma once
// The analysed merges that analysis jobs are still dropping after they sent their views. Dropping
// one removes its analysis directory, a copy of every merged file; the session waits for those
// removals as it ends, so that the program does not leave a half-removed directory behind.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace kelm_cli::tui::browser::session {

class PendingDrops {
 public:
  void begin() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void end() {
    {
      std::lock_guard lock(mutex_);
      --count_;
    }
    none_.notify_all();
  }
  bool none() {
    std::lock_guard lock(mutex_);
    return count_ == 0;
  }
  void wait_until_none() {
    std::unique_lock lock(mutex_);
    none_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable none_;
  std::size_t count_ = 0;
};

}  // namespace kelm_cli::tui::browser::session
