#include "kelm_cli/cli/handler/merge/merge_interrupt.h"

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "kelm/platform/process/interrupt_watcher.h"
#include "kelm/platform/process/line_reader.h"

namespace kelm_cli::cli::handler::merge {

void install_merge_interrupt_handler(const kelm::merge::analyze::CancellationToken& token) {
  auto reaction = [token, seen = std::make_shared<std::atomic<bool>>(false)] {
    if (seen->exchange(true, std::memory_order_acq_rel)) {
      // Skipping every exit handler: the main thread still runs and owns what they would free.
      std::_Exit(kForcedMergeExitCode);
    }
    std::cerr << "[kelm] interrupt received; stopping the merge (Ctrl-C again to force)\n" << std::flush;
    token.cancel();
    kelm::platform::process::wake_standard_input();
  };
  static_cast<void>(kelm::platform::process::watch_interrupts(std::move(reaction)));
}

}  // namespace kelm_cli::cli::handler::merge
