#pragma once
// What an interrupt does to a test run: the first asks the run to stop once the running game is
// torn down; the second ends the process, after ending the game and putting the player's files
// back, since nobody else would.

#include <atomic>
#include <ostream>

#include "kelm_runner/lib/run_control.h"

namespace kelm_cli::cli::handler::testing {

inline constexpr int kForcedExitCode = 130;

// One interrupt: true when it was the first, after printing the notice on `err`; false when the
// stop flag was already set, after abandoning the game (the caller then exits).
bool react_to_interrupt(std::atomic<bool>& stop, kelm_runner::RunningGame& game, std::ostream& err);

// Installs the reaction for the rest of the process; a failure leaves the run without it.
void install_test_interrupt_handler(const kelm_runner::RunControl& control);

}  // namespace kelm_cli::cli::handler::testing
