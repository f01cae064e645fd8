#include "kelm_cli/cli/handler/merge/terminal_question.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "kelm/platform/fs/error.h"
#include "kelm/platform/process/interrupt_watcher.h"
#include "kelm/util/ascii.h"
#include "kelm/util/white_space.h"

namespace kelm_cli::cli::handler::merge {
namespace {

// The whole text, retrying interrupted and partial writes; the system's text on failure.
std::expected<void, std::string> write_fully(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(kelm::platform::fs::os_error_text(errno));
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// A closed terminal reads as the end of input, which may come before its hang-up signal: the
// hang-up is taken at once, so that the run ends as hung up whichever the process saw first.
bool hung_up(const Terminal& terminal) {
  if (!terminal.interactive) return false;
  pollfd output{terminal.output_fd, POLLOUT, 0};
  if (::poll(&output, 1, 0) != 1 || (output.revents & POLLHUP) == 0) return false;
  ::raise(SIGHUP);
  // Under `nohup` the hang-up is ignored, and the end of input is what it seems.
  return kelm::platform::process::first_interrupt() != 0;
}

}  // namespace

Terminal Terminal::standard() {
  return Terminal{kelm::platform::process::standard_input_lines(), STDERR_FILENO,
                  ::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1};
}

bool is_yes(std::string_view line) {
  const std::string answer = kelm::util::ascii_lowercase(kelm::util::trim_unicode_white_space(line));
  return answer == "y" || answer == "yes";
}

std::expected<Answer, std::string> ask(const Terminal& terminal, std::string_view question) {
  // The question goes out in one write, which does what holding the standard-error lock would:
  // progress lines of other threads never land inside it.
  if (auto written = write_fully(terminal.output_fd, question); !written) return std::unexpected(written.error());
  const auto read = terminal.input.read_line();
  if (!read) return std::unexpected(read.error());
  using Status = kelm::platform::process::LineRead::Status;
  if (read->status == Status::Woken) return Answer::Interrupted;
  if (read->status == Status::EndOfInput) return hung_up(terminal) ? Answer::Interrupted : Answer::No;
  return is_yes(read->line) ? Answer::Yes : Answer::No;
}

void tell(const Terminal& terminal, std::string_view line) {
  std::string text(line);
  text += '\n';
  static_cast<void>(write_fully(terminal.output_fd, text));
}

}  // namespace kelm_cli::cli::handler::merge
