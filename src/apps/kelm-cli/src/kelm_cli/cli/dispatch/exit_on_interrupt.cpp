#include "kelm_cli/cli/dispatch/exit_on_interrupt.h"

#include <cstdlib>

#include "kelm/platform/process/interrupt_watcher.h"
#include "kelm/platform/process/leftovers.h"

namespace kelm_cli::cli::dispatch {

void install_exit_on_interrupt() {
  // Skipping every exit handler: the main thread still runs and owns what they would free.
  auto reaction = [](int signal) {
    kelm::platform::process::remove_leftovers();
    std::_Exit(kelm::platform::process::interrupted_exit_code(signal));
  };
  static_cast<void>(kelm::platform::process::watch_interrupts(std::move(reaction)));
}

}  // namespace kelm_cli::cli::dispatch
