/*
 * Hands the process one reaction to interrupts: the signal is turned into an exit code, and the
 * process ends with it once leftovers are removed.
 */
#include "kelm_cli/cli/dispatch/exit_on_interrupt.h"

#include "kelm/platform/process/interrupt_watcher.h"
#include "kelm/platform/process/leftovers.h"

namespace kelm_cli::cli::dispatch {

void install_exit_on_interrupt() {
  auto reaction = [](int signal) {
    kelm::platform::process::exit_removing_leftovers(kelm::platform::process::interrupted_exit_code(signal));
  };
  static_cast<void>(kelm::platform::process::watch_interrupts(std::move(reaction)));
}

}  // namespace kelm_cli::cli::dispatch
