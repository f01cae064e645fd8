#pragma once
// The one writer of the editor connection's output: a thread that frames and writes queued
// messages, so that no handler and not the reading loop ever waits for the editor to read.
// Diagnostics publications are held back until `initialize` has been answered.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kelm_lsp {

// Writes all of `bytes` to `fd`, retrying interrupted and partial writes; false when the
// descriptor refuses them (the reader went away).
bool write_all(int fd, std::string_view bytes);

class MessageWriter {
 public:
  explicit MessageWriter(int fd) : fd_(fd) {}
  ~MessageWriter() { stop(); }
  MessageWriter(const MessageWriter&) = delete;
  MessageWriter& operator=(const MessageWriter&) = delete;

  // Throws std::system_error when the thread cannot start.
  void start();

  // Queues one serialised message; dropped once the writer has stopped.
  void send(std::string body);
  // Queues a publication, held back until release_publications().
  void publish(std::string body);
  void release_publications();

  // Writes everything queued, then ends the thread. A publication still held is dropped.
  void stop();

 private:
  void write_loop();
  void write_frame(const std::string& body);

  int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  std::vector<std::string> held_;
  bool publications_released_ = false;
  bool stopping_ = false;
  bool broken_ = false;  // the editor stopped reading; later messages are dropped
  std::thread thread_;
};

}  // namespace kelm_lsp
