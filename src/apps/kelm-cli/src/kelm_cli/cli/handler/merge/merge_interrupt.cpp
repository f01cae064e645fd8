#include "kelm_cli/cli/handler/merge/merge_interrupt.h"

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "kelm_cli/cli/arg/text.h"
#include "kelm/platform/process/interrupt_watcher.h"
#include "kelm/platform/process/leftovers.h"
#include "kelm/platform/process/line_reader.h"

namespace kelm_cli::cli::handler::merge {
namespace {

// What stands at the output path: a folder's device and inode, or nothing.
using OutputIdentity = std::optional<std::pair<dev_t, ino_t>>;

OutputIdentity output_identity(const std::filesystem::path& out) {
  struct stat st {};
  if (::lstat(out.c_str(), &st) != 0) return std::nullopt;
  return std::pair{st.st_dev, st.st_ino};
}

std::string stopping_line(int signal) {
  return fmt::format("[kelm] {} received; stopping the merge{}", kelm::platform::process::interrupt_name(signal),
                     signal == SIGINT ? " (Ctrl-C again to force)" : "");
}

class InterruptReaction {
 public:
  InterruptReaction(kelm::merge::analyze::CancellationToken token, const std::filesystem::path& out)
      : token_(std::move(token)), out_(out), shown_(arg::display_path(out)), at_start_(output_identity(out)) {}

  void operator()(int signal) const {
    int expected = 0;
    if (!first_signal().compare_exchange_strong(expected, signal, std::memory_order_acq_rel)) end_now(expected);
    std::cerr << stopping_line(signal) << '\n' << std::flush;
    token_.cancel();
    kelm::platform::process::wake_standard_input();
    // The main thread ends the process itself once it has stopped; past the grace period the
    // watcher does, so that an interrupt is always answered within a second.
    std::this_thread::sleep_for(kInterruptGrace);
    end_now(signal);
  }

  static std::atomic<int>& first_signal() {
    static std::atomic<int> signal{0};
    return signal;
  }

 private:
  // Said while no switch can start or be half done: the output is the old one or the new one.
  [[noreturn]] void end_now(int signal) const {
    kelm::platform::process::exit_removing_leftovers(kelm::platform::process::interrupted_exit_code(signal), [&] {
      const bool replaced = output_identity(out_) != at_start_;
      std::cerr << (replaced ? fmt::format("[kelm] merge ended; {} holds the new merge\n", shown_)
                             : fmt::format("[kelm] merge ended; {} is as it was\n", shown_))
                << std::flush;
    });
  }

  kelm::merge::analyze::CancellationToken token_;
  std::filesystem::path out_;
  std::string shown_;
  OutputIdentity at_start_;
};

}  // namespace

void install_merge_interrupt_handler(const kelm::merge::analyze::CancellationToken& token,
                                     const std::filesystem::path& out) {
  static_cast<void>(kelm::platform::process::watch_interrupts(InterruptReaction(token, out)));
}

int received_interrupt_exit_code() {
  // The handler's note comes first: a hang-up also ends the reading of a question, and the main
  // thread may see that before the watcher's thread has run.
  int signal = kelm::platform::process::first_interrupt();
  if (signal == 0) signal = InterruptReaction::first_signal().load(std::memory_order_acquire);
  return signal == 0 ? 0 : kelm::platform::process::interrupted_exit_code(signal);
}

}  // namespace kelm_cli::cli::handler::merge
