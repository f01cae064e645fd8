#include "kelm_cli/cli/handler/merge/merge_interrupt.h"

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "kelm/platform/process/interrupt_watcher.h"
#include "kelm/platform/process/leftovers.h"
#include "kelm/platform/process/line_reader.h"

namespace kelm_cli::cli::handler::merge {
namespace {

std::atomic<int>& first_signal() {
  static std::atomic<int> signal{0};
  return signal;
}

// Skipping every exit handler: the main thread still runs and owns what they would free.
[[noreturn]] void end_now(int signal) {
  kelm::platform::process::remove_leftovers();
  std::_Exit(kelm::platform::process::interrupted_exit_code(signal));
}

}  // namespace

void install_merge_interrupt_handler(const kelm::merge::analyze::CancellationToken& token) {
  auto reaction = [token](int signal) {
    int expected = 0;
    if (!first_signal().compare_exchange_strong(expected, signal, std::memory_order_acq_rel)) end_now(expected);
    std::cerr << "[kelm] interrupt received; stopping the merge (Ctrl-C again to force)\n" << std::flush;
    token.cancel();
    kelm::platform::process::wake_standard_input();
    // The main thread ends the process itself once it has stopped; past the grace period the
    // watcher does, so that an interrupt is always answered within a second.
    std::this_thread::sleep_for(kInterruptGrace);
    end_now(signal);
  };
  static_cast<void>(kelm::platform::process::watch_interrupts(std::move(reaction)));
}

int received_interrupt_exit_code() {
  const int signal = first_signal().load(std::memory_order_acquire);
  return signal == 0 ? 0 : kelm::platform::process::interrupted_exit_code(signal);
}

}  // namespace kelm_cli::cli::handler::merge
