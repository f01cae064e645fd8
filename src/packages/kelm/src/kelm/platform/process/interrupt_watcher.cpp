/*
 * Carries signals from handler context to a detached thread through a pipe, one byte per signal.
 * The handler touches nothing but two atomics, errno and the pipe, which keeps it
 * async-signal-safe, while the reaction runs as ordinary code on the thread. Set-up goes from pipe
 * to thread to handlers, so a signal caught by the handler finds a reader.
 */
#include "kelm/platform/process/interrupt_watcher.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "kelm/platform/fs/error.h"

namespace kelm::platform::process {
namespace {

// The pipe's write end, read by the signal handler; -1 until installed.
std::atomic<int> g_interrupt_pipe{-1};
// Changes once at most, from 0 to a signal number.
std::atomic<int> g_first_interrupt{0};

constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP};

void on_signal(int signal) {
  // The interrupted code may be about to read errno, which write can overwrite, so it is restored
  // on the way out.
  const int saved = errno;
  int none = 0;
  // Succeeds only while the value is still 0: SIGINT followed by SIGTERM leaves 2, not 15.
  g_first_interrupt.compare_exchange_strong(none, signal);
  const char byte = static_cast<char>(signal);
  const int fd = g_interrupt_pipe.load();
  if (fd >= 0) [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
  errno = saved;
}

// Signals that arrive while a reaction runs wait in the pipe and are handled in order afterwards.
void read_interrupts(int read_end, const std::function<void(int)>& on_interrupt) {
  char byte = 0;
  for (;;) {
    const ssize_t n = ::read(read_end, &byte, 1);
    if (n == 1) on_interrupt(static_cast<unsigned char>(byte));
    else if (n < 0 && errno == EINTR) continue;
    else return;
  }
}

}  // namespace

std::expected<void, std::string> watch_interrupts(std::function<void(int signal)> on_interrupt) {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return std::unexpected("the interrupt watcher is already installed");
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    installed = false;
    return std::unexpected(kelm::platform::fs::os_error_text(errno));
  }
  try {
    std::thread(read_interrupts, fds[0], std::move(on_interrupt)).detach();
  } catch (const std::system_error& e) {
    ::close(fds[0]);
    ::close(fds[1]);
    // Clearing the flag lets a later call try again.
    installed = false;
    return std::unexpected(std::string(e.what()));
  }
  // Published before the first sigaction, since a handler that finds -1 would drop its byte.
  g_interrupt_pipe = fds[1];
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets restartable system calls elsewhere resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (const int signal : kWatched) {
    struct sigaction before = {};
    if (::sigaction(signal, nullptr, &before) == 0 && signal == SIGHUP && before.sa_handler == SIG_IGN) continue;
    if (::sigaction(signal, &action, nullptr) != 0) {
      // The thread keeps waiting on a pipe nobody writes: harmless, and the process lives on
      // with the default reaction to interrupts.
      const int error = errno;
      g_interrupt_pipe = -1;
      return std::unexpected(kelm::platform::fs::os_error_text(error));
    }
  }
  return {};
}

int first_interrupt() { return g_first_interrupt.load(); }

std::string interrupt_name(int signal) {
  switch (signal) {
    case SIGINT: return "interrupt";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "hang-up";
    default: return "signal " + std::to_string(signal);
  }
}

}  // namespace kelm::platform::process
