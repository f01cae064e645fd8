/*
 * Starts a detached POSIX thread by passing a heap-allocated record of name and body through the
 * raw pointer that pthread_create takes. spawn_detached builds the record, and run_detached_thread
 * owns it from its first statement on the new thread.
 */
#include "kelm_cli/tui/browser/session/detached_thread.h"

#include <memory>
#include <pthread.h>
#include <stdexcept>

namespace kelm_cli::tui::browser::session {

namespace {

struct DetachedThreadStart {
  std::optional<std::string> name;
  std::function<void()> body;
};

void* run_detached_thread(void* raw) {
  // Taking ownership first means the record, and whatever the body captured, is freed when the
  // thread function returns.
  std::unique_ptr<DetachedThreadStart> start(static_cast<DetachedThreadStart*>(raw));
  if (start->name) pthread_setname_np(pthread_self(), start->name->c_str());
  start->body();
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

void spawn_detached(const ThreadOptions& options, std::function<void()> body) {
  ThreadAttributes attributes;
  bool ready = pthread_attr_setdetachstate(attributes.get(), PTHREAD_CREATE_DETACHED) == 0;
  if (ready && options.stack_size) ready = pthread_attr_setstacksize(attributes.get(), *options.stack_size) == 0;
  auto start = std::make_unique<DetachedThreadStart>(DetachedThreadStart{options.name, std::move(body)});
  pthread_t thread{};
  // On failure the unique_ptr still owns the record, so the throw frees it. Releasing before the
  // thread exists would leak it.
  if (!ready || pthread_create(&thread, attributes.get(), run_detached_thread, start.get()) != 0)
    throw std::runtime_error(options.failure_text);
  start.release();  // the thread owns it now
}

}  // namespace kelm_cli::tui::browser::session
