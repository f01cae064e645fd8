/*
 * Merges terminal input, size changes and an outside interrupt into one event queue behind a
 * single poll. The signal handler only writes a byte to a pipe; next() sees the pipe turn readable
 * and queries the size outside signal context. The write end and the previous handler live in
 * globals that open() sets and the destructor puts back.
 */
#include "kelm_cli/tui/term/event_reader.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

#include "kelm_cli/tui/term/terminal_size.h"

namespace kelm_cli::tui::term {
namespace {

// A signal handler gets no user pointer, so the descriptor is global; -1 means no reader is open.
volatile std::sig_atomic_t g_winch_pipe = -1;
struct sigaction g_previous_winch{};

void winch_handler(int) {
  // write may change errno, which the interrupted code may be about to read.
  const int saved_errno = errno;
  const char byte = 'w';
  if (g_winch_pipe >= 0) (void)!::write(g_winch_pipe, &byte, 1);  // a full pipe already says enough
  errno = saved_errno;
}

int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // A negative timeout would make poll wait without end.
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

}  // namespace

std::expected<std::unique_ptr<EventReader>, TermError> EventReader::open(int interrupt_fd) {
  int fds[2];
  // Non-blocking on both ends: the handler must not hang on a full pipe, and the drain loop in
  // take_resize must stop at an empty one.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(system_error("cannot create a pipe", errno));
  // Set before the handler is installed, so the first signal already has a pipe.
  g_winch_pipe = fds[1];
  struct sigaction action{};
  action.sa_handler = winch_handler;
  action.sa_flags = SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  if (::sigaction(SIGWINCH, &action, &g_previous_winch) != 0) {
    const int error = errno;
    g_winch_pipe = -1;
    ::close(fds[0]);
    ::close(fds[1]);
    return std::unexpected(system_error("cannot watch the terminal size", error));
  }
  return std::unique_ptr<EventReader>(new EventReader(fds[0], fds[1], interrupt_fd));
}

EventReader::~EventReader() {
  ::sigaction(SIGWINCH, &g_previous_winch, nullptr);
  // Cleared after the old handler is back and before the descriptors close.
  g_winch_pipe = -1;
  ::close(wake_read_);
  ::close(wake_write_);
}

std::expected<std::optional<Event>, TermError> EventReader::next(std::chrono::milliseconds timeout) {
  // Fixed once, so interrupted polls and incomplete sequences do not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (ready_.empty()) {
    if (interrupted_) return std::nullopt;
    // A negative descriptor is skipped by poll.
    struct pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {wake_read_, POLLIN, 0}, {interrupt_fd_, POLLIN, 0}};
    const int ready = ::poll(fds, 3, remaining_ms(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error("cannot wait for terminal input", errno));
    }
    if (ready == 0) return std::nullopt;
    // Checked first, so an interrupt wins over input that is ready in the same poll.
    if ((fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      interrupted_ = true;
      return std::nullopt;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      if (auto resized = take_resize(); !resized) return std::unexpected(resized.error());
    }
    // Hang-up and error also lead to a read, which turns them into an error result instead of a
    // spinning loop.
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      if (auto read = read_input(); !read) return std::unexpected(read.error());
    }
  }
  Event event = std::move(ready_.front());
  ready_.pop_front();
  return event;
}

std::expected<void, TermError> EventReader::take_resize() {
  char drained[64];
  // Several signals may have left several bytes; one drain turns them into one resize event.
  while (::read(wake_read_, drained, sizeof drained) > 0) {
  }
  const auto size = query_terminal_size(STDOUT_FILENO);
  if (!size) return std::unexpected(size.error());
  ready_.push_back(ResizeEvent{size->columns, size->rows});
  return {};
}

std::expected<void, TermError> EventReader::read_input() {
  char bytes[4096];
  const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return {};
    return std::unexpected(system_error("cannot read terminal input", errno));
  }
  if (n == 0) return std::unexpected(TermError{"standard input was closed"});
  std::vector<Event> decoded;
  // This may yield no event when a sequence is cut short; next() then polls again.
  decoder_.feed(std::string_view(bytes, static_cast<std::size_t>(n)), decoded);
  for (Event& event : decoded) ready_.push_back(std::move(event));
  return {};
}

}  // namespace kelm_cli::tui::term
