/*
 * Runs tmux as a child process for each operation and turns what it prints into values the tests
 * can compare. The calls of a session pass through tmux(), which adds the session's own socket and
 * hands the arguments to run_program(). The constructor writes a config file and starts a detached
 * session named "t", the target of the later pane and window commands. Since the screen changes on
 * its own schedule, the waiting methods capture it afresh on each round of poll_until().
 */
#include "tmux_session.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

namespace kelm_cli::tui::testing {

ProgramResult run_program(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  ProgramResult result;
  // Without a pipe nothing is started, and the default status of -1 reports it.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    const int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 2);
    ::unsetenv("TMUX");  // a test run from inside tmux still starts servers of its own
    // execvp wants a null-terminated array of mutable pointers. They point into the child's own
    // copy of argv, which lives until the program is replaced.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  // End of file arrives only when no write end is open, which is why the parent closed its own
  // first. Draining the pipe before waitpid matters as well: a child with more output than the
  // pipe holds would block, and never exit.
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

// A missing tmux makes the exec fail, so the status is 127 and the answer is false.
bool tmux_available() { return run_program({"tmux", "-V"}).status == 0; }

bool poll_until(const std::function<bool()>& ready, std::chrono::seconds deadline) {
  // The condition is tested before the clock, so it runs at least once. A slow condition is not
  // interrupted and can overrun the deadline.
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TmuxSession::TmuxSession(const std::filesystem::path& dir, std::uint16_t columns, std::uint16_t rows,
                         const std::string& command, const std::vector<std::string>& environment)
    : socket_(dir / "tmux.sock") {
  // The stream below is a temporary, closed and flushed at the end of its statement, before tmux
  // reads the file.
  const std::filesystem::path config = dir / "tmux.conf";
  // No status line, so the pane is the whole window; OSC 52 lands in tmux's paste buffers.
  std::ofstream(config) << "set -g status off\nset -g remain-on-exit on\nset -g set-clipboard on\n"
                           "set -g default-terminal screen\n";
  std::vector<std::string> args{"tmux", "-S", socket_.string(), "-f", config.string(), "new-session", "-d",
                                "-s", "t", "-x", std::to_string(columns), "-y", std::to_string(rows)};
  for (const std::string& e : environment) {
    args.push_back("-e");
    args.push_back(e);
  }
  // The command goes last, since tmux takes what follows the options as the command.
  args.push_back(command);
  run_program(args);
}

TmuxSession::~TmuxSession() { tmux({"kill-server"}); }

ProgramResult TmuxSession::tmux(std::vector<std::string> args) const {
  args.insert(args.begin(), {"tmux", "-S", socket_.string()});
  return run_program(args);
}

std::vector<std::string> TmuxSession::screen_lines() const {
  std::vector<std::string> lines;
  std::istringstream in(tmux({"capture-pane", "-p", "-t", "t"}).out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string TmuxSession::styled_screen() const { return tmux({"capture-pane", "-p", "-e", "-t", "t"}).out; }

std::string TmuxSession::format(const std::string& text) const {
  std::string out = tmux({"display-message", "-p", "-t", "t", text}).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void TmuxSession::send_bytes(std::string_view bytes) const {
  std::vector<std::string> args{"send-keys", "-t", "t", "-H"};
  // The cast keeps bytes above 0x7f from turning negative where char is signed: 0xfb must become
  // "fb".
  for (const char c : bytes) args.push_back(fmt::format("{:02x}", static_cast<unsigned char>(c)));
  tmux(args);
}

void TmuxSession::paste(const std::string& text) const {
  // A named buffer keeps the text apart from others; -d deletes it once pasted, and -p asks for
  // bracketed paste.
  tmux({"set-buffer", "-b", "kelm-test", text});
  tmux({"paste-buffer", "-p", "-d", "-b", "kelm-test", "-t", "t"});
}

void TmuxSession::resize(std::uint16_t columns, std::uint16_t rows) const {
  tmux({"resize-window", "-t", "t", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

bool TmuxSession::wait_for_screen(const std::function<bool(const std::vector<std::string>&)>& ready,
                                  std::chrono::seconds deadline) const {
  return poll_until([&] { return ready(screen_lines()); }, deadline);
}

bool TmuxSession::wait_for_text(const std::string& text, std::chrono::seconds deadline) const {
  return wait_for_screen(
      [&](const std::vector<std::string>& lines) {
        // Each row is searched by itself, so text that wraps onto the next row is not found.
        for (const std::string& line : lines)
          if (line.find(text) != std::string::npos) return true;
        return false;
      },
      deadline);
}

}  // namespace kelm_cli::tui::testing
