#pragma once
// Waits for what the user's terminal reports: bytes on standard input, decoded into events, and
// size changes, which SIGWINCH announces through a pipe to this reader (the new size is that of
// standard output's terminal).

#include <chrono>
#include <deque>
#include <expected>
#include <memory>
#include <optional>

#include "kelm_cli/tui/term/event.h"
#include "kelm_cli/tui/term/input_decoder.h"
#include "kelm_cli/tui/term/term_error.h"

namespace kelm_cli::tui::term {

class EventReader {
 public:
  // Installs the SIGWINCH handler; the one before comes back when the reader is dropped.
  // One reader at a time. Once `interrupt_fd` (when given) turns readable, every wait ends at once
  // with nothing and interrupted() is true.
  static std::expected<std::unique_ptr<EventReader>, TermError> open(int interrupt_fd = -1);
  ~EventReader();
  EventReader(const EventReader&) = delete;
  EventReader& operator=(const EventReader&) = delete;

  // The next event, waiting at most `timeout` for one; nothing when the time ran out. Standard
  // input at its end, or failing, is an error.
  std::expected<std::optional<Event>, TermError> next(std::chrono::milliseconds timeout);

  bool interrupted() const { return interrupted_; }

 private:
  EventReader(int wake_read, int wake_write, int interrupt_fd)
      : wake_read_(wake_read), wake_write_(wake_write), interrupt_fd_(interrupt_fd) {}
  std::expected<void, TermError> read_input();
  std::expected<void, TermError> take_resize();

  int wake_read_;
  int wake_write_;
  int interrupt_fd_;
  bool interrupted_ = false;
  InputDecoder decoder_;
  std::deque<Event> ready_;
};

}  // namespace kelm_cli::tui::term
