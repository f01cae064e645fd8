#pragma once
// An unbounded queue between the browser's background threads and its terminal loop: any number
// of senders, one receiver. Sending never blocks; once the receiver is gone, sends drop the message,
// so a job that outlives the browser just ends.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kelm_cli::tui::browser::session {

template <typename Message>
class ChannelState {
 public:
  void push(Message message) {
    {
      std::lock_guard lock(mutex_);
      if (!receiver_alive_) return;
      queue_.push_back(std::move(message));
    }
    ready_.notify_one();
  }

  // Waits until `deadline`, or without limit when there is none.
  std::optional<Message> pop(std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::unique_lock lock(mutex_);
    const auto has_message = [this] { return !queue_.empty(); };
    if (deadline) {
      if (!ready_.wait_until(lock, *deadline, has_message)) return std::nullopt;
    } else {
      ready_.wait(lock, has_message);
    }
    Message message = std::move(queue_.front());
    queue_.pop_front();
    return message;
  }

  void close_receiver() {
    std::deque<Message> dropped;
    std::lock_guard lock(mutex_);
    receiver_alive_ = false;
    dropped.swap(queue_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Message> queue_;
  bool receiver_alive_ = true;
};

template <typename Message>
class Sender {
 public:
  explicit Sender(std::shared_ptr<ChannelState<Message>> state) : state_(std::move(state)) {}
  void send(Message message) const { state_->push(std::move(message)); }

 private:
  std::shared_ptr<ChannelState<Message>> state_;
};

template <typename Message>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<ChannelState<Message>> state) : state_(std::move(state)) {}
  Receiver(Receiver&& other) noexcept = default;
  Receiver& operator=(Receiver&&) = delete;
  ~Receiver() {
    if (state_) state_->close_receiver();
  }

  std::optional<Message> receive_until(std::optional<std::chrono::steady_clock::time_point> deadline) {
    return state_->pop(deadline);
  }
  std::optional<Message> try_receive() { return state_->pop(std::chrono::steady_clock::time_point::min()); }

 private:
  std::shared_ptr<ChannelState<Message>> state_;
};

template <typename Message>
std::pair<Sender<Message>, Receiver<Message>> make_channel() {
  auto state = std::make_shared<ChannelState<Message>>();
  return {Sender<Message>(state), Receiver<Message>(state)};
}

}  // namespace kelm_cli::tui::browser::session
