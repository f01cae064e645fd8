/*
 * Queues messages under one mutex and writes them from a single thread, in the order they were
 * queued. send() and publish() only append and wake the thread; publications wait in a second list
 * until release_publications() moves them over. stop() lets the loop drain the queue before
 * joining it.
 */
#include "kelm_lsp/transport/message_writer.h"

#include <fmt/format.h>

#include <cerrno>
#include <unistd.h>

namespace kelm_lsp {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // `errno` is meaningful only after a negative result, hence the order of the tests. A result
    // of zero counts as failure below, so the loop cannot spin without progress.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void MessageWriter::start() { thread_ = std::thread([this] { write_loop(); }); }

void MessageWriter::send(std::string body) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(body));
  }
  wake_.notify_one();
}

void MessageWriter::publish(std::string body) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (!publications_released_) {
      held_.push_back(std::move(body));
      return;
    }
    queue_.push_back(std::move(body));
  }
  wake_.notify_one();
}

void MessageWriter::release_publications() {
  {
    std::lock_guard lock(mutex_);
    if (publications_released_) return;
    // The flag and the move share one lock, so a later publication cannot overtake a held one.
    // Whatever must precede the publications has to be sent before this call.
    publications_released_ = true;
    for (std::string& body : held_) queue_.push_back(std::move(body));
    held_.clear();
  }
  wake_.notify_one();
}

void MessageWriter::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  // A second call, such as the destructor's after an explicit stop, finds nothing to join.
  if (thread_.joinable()) thread_.join();
}

void MessageWriter::write_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and everything is written
    std::string body = std::move(queue_.front());
    queue_.pop_front();
    // Unlocked during the write, so that senders can queue while the descriptor blocks. `broken_`
    // needs no lock, being used by this thread alone.
    lock.unlock();
    write_frame(body);
    lock.lock();
  }
}

void MessageWriter::write_frame(const std::string& body) {
  if (broken_) return;
  // A message that cannot be delivered is dropped, and so is every later one.
  if (!write_all(fd_, fmt::format("Content-Length: {}\r\n\r\n{}", body.size(), body))) broken_ = true;
}

}  // namespace kelm_lsp
