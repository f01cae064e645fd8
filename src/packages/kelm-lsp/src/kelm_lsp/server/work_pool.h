#pragma once
// A fixed set of threads taking tasks in order of posting. The server keeps three: the handler
// pool, the one-thread lane of document changes (arrival order matters there), and the pool
// of blocking tasks (schema load, workspace build), kept apart so that slow work never takes
// the threads that answer requests.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace kelm_lsp {

class WorkPool {
 public:
  // Throws std::system_error when a thread cannot start.
  explicit WorkPool(std::size_t threads);
  ~WorkPool() { stop(); }
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // False once the pool has stopped; the task is then dropped.
  bool post(std::function<void()> task);

  // Runs `work` on the pool; the future holds its result, or its exception, or
  // std::future_error (broken promise) when the pool stopped before running it.
  template <class F>
  auto submit(F work) -> std::future<std::invoke_result_t<F&>> {
    using Result = std::invoke_result_t<F&>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    auto future = task->get_future();
    post([task] { (*task)(); });
    return future;
  }

  // Drops the tasks not yet started and waits for the running ones.
  void stop();

 private:
  void work_loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kelm_lsp
