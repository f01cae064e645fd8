/*
 * Worker threads take tasks from one mutex-guarded queue in posting order and run them outside the
 * lock; stopping discards what is still queued and joins the threads.
 */
#include "kelm_lsp/server/work_pool.h"

namespace kelm_lsp {

WorkPool::WorkPool(std::size_t threads) {
  try {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work_loop(); });
  } catch (...) {
    // No destructor runs when a constructor throws, and destroying a joinable std::thread
    // terminates the process.
    stop();
    throw;
  }
}

bool WorkPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

void WorkPool::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  dropped.clear();  // outside the lock: a dropped task's future wakes its waiter
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
}

void WorkPool::work_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    // Destroys the captures before relocking, so a destructor that posts to this pool cannot
    // deadlock.
    task = nullptr;
    lock.lock();
  }
}

}  // namespace kelm_lsp
