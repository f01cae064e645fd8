#pragma once
// Lines typed on standard input, read through one buffer for every question a command asks
// (so typed-ahead answers are never lost between them), and a wake-up that ends every wait
// for a line once an interrupt has arrived.

#include <expected>
#include <string>

namespace kelm::platform::process {

struct LineRead {
  enum class Status { Line, EndOfInput, Woken };
  Status status = Status::Line;
  std::string line;  // without its line break; a last line without one counts as a line
};

class LineReader {
 public:
  // Reads `input_fd` and waits on `wake_fd` too: once that is readable (it is never drained),
  // every read answers Woken.
  LineReader(int input_fd, int wake_fd) : input_fd_(input_fd), wake_fd_(wake_fd) {}

  // The system's error text on a read failure.
  std::expected<LineRead, std::string> read_line();

 private:
  int input_fd_;
  int wake_fd_;
  std::string buffer_;
  bool ended_ = false;
};

// The process's reader of standard input.
LineReader& standard_input_lines();

// Makes every present and later read of standard_input_lines() answer Woken. Safe to call from
// any thread, at any time, more than once.
void wake_standard_input();

// A descriptor that turns readable, and stays so, at the first wake_standard_input(): for a wait
// on the terminal that reads keys rather than lines. -1 when it could not be made.
int standard_input_wake_fd();

}  // namespace kelm::platform::process
