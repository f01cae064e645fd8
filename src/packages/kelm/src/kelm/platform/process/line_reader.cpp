#include "kelm/platform/process/line_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "kelm/platform/fs/error.h"

namespace kelm::platform::process {
namespace {

struct WakePipe {
  int read_end = -1;
  int write_end = -1;
};

// Made once; a failure leaves both ends at -1, and reads are then simply never woken.
const WakePipe& wake_pipe() {
  static const WakePipe pipe = [] {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return WakePipe{};
    return WakePipe{fds[0], fds[1]};
  }();
  return pipe;
}

bool readable(const pollfd& entry) { return (entry.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0; }

}  // namespace

std::expected<LineRead, std::string> LineReader::read_line() {
  // poll() would wait forever on a negative descriptor.
  if (input_fd_ < 0) return std::unexpected(platform::fs::os_error_text(EBADF));
  for (;;) {
    pollfd fds[2] = {{input_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    // The wake-up comes first, even before lines already buffered: an interrupted command asks
    // nothing more.
    if (wake_fd_ >= 0 && ::poll(&fds[1], 1, 0) == 1 && readable(fds[1])) return LineRead{LineRead::Status::Woken, {}};
    if (const auto end = buffer_.find('\n'); end != std::string::npos) {
      LineRead read{LineRead::Status::Line, buffer_.substr(0, end)};
      buffer_.erase(0, end + 1);
      return read;
    }
    if (ended_) {
      if (buffer_.empty()) return LineRead{LineRead::Status::EndOfInput, {}};
      return LineRead{LineRead::Status::Line, std::exchange(buffer_, {})};
    }
    const int waited = ::poll(fds, wake_fd_ >= 0 ? 2 : 1, -1);
    if (waited < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(platform::fs::os_error_text(errno));
    }
    if (wake_fd_ >= 0 && readable(fds[1])) continue;
    if (!readable(fds[0])) continue;
    std::array<char, 8192> chunk{};
    const ssize_t n = ::read(input_fd_, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::unexpected(platform::fs::os_error_text(errno));
    }
    if (n == 0) ended_ = true;
    buffer_.append(chunk.data(), static_cast<std::size_t>(n));
  }
}

LineReader& standard_input_lines() {
  static LineReader reader(STDIN_FILENO, wake_pipe().read_end);
  return reader;
}

int standard_input_wake_fd() { return wake_pipe().read_end; }

void wake_standard_input() {
  const int fd = wake_pipe().write_end;
  if (fd < 0) return;
  const char byte = 1;
  // A full pipe already wakes every reader.
  [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
}

}  // namespace kelm::platform::process
