#include "kelm_cli/cli/handler/testing/test_interrupt.h"

#include <cstdlib>
#include <iostream>

#include "kelm/platform/process/interrupt_watcher.h"

namespace kelm_cli::cli::handler::testing {

bool react_to_interrupt(std::atomic<bool>& stop, kelm_runner::RunningGame& game, std::ostream& err) {
  if (!stop.exchange(true, std::memory_order_acq_rel)) {
    err << "interrupt received; stopping after the current game is torn down (Ctrl-C again to force)\n" << std::flush;
    return true;
  }
  game.abandon();
  return false;
}

void install_test_interrupt_handler(const kelm_runner::RunControl& control) {
  // The reaction holds its own references: it outlives the run's locals.
  auto reaction = [stop = control.cancel, game = control.running](int) {
    // Skipping every exit handler: the main thread still runs and owns what they would free.
    if (!react_to_interrupt(*stop, *game, std::cerr)) std::_Exit(kForcedExitCode);
  };
  static_cast<void>(kelm::platform::process::watch_interrupts(std::move(reaction)));
}

}  // namespace kelm_cli::cli::handler::testing
