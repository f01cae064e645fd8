/*
 * Writes each message body behind a Content-Length header, from a thread of its own. Callers queue
 * bodies under the mutex and wake that thread. Published bodies wait in a second list until
 * release_publications moves them into the queue. After stop new bodies are dropped, the queue is
 * written out and the thread joined; bodies still held are not written.
 */
#include "transport/message_writer.h"

#include <fmt/format.h>

#include <cerrno>
#include <unistd.h>

namespace kelm_lsp {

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
    publications_released_ = true;
    // Held bodies keep their order and go behind those already queued.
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
  if (thread_.joinable()) thread_.join();
}

void MessageWriter::write_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and everything is written
    std::string body = std::move(queue_.front());
    queue_.pop_front();
    // The lock is released during the write, so a slow reader does not block send and publish.
    lock.unlock();
    write_frame(body);
    lock.lock();
  }
}

void MessageWriter::write_frame(const std::string& body) {
  if (broken_) return;
  const std::string frame = fmt::format("Content-Length: {}\r\n\r\n{}", body.size(), body);
  std::size_t written = 0;
  // write may take only part of the frame, so the rest is tried again.
  while (written < frame.size()) {
    const ssize_t n = ::write(fd_, frame.data() + written, frame.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken_ = true;  // a message that cannot be delivered is dropped
      return;
    }
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace kelm_lsp
