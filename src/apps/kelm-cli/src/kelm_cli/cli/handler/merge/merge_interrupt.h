#pragma once
// What an interrupt (Ctrl-C, SIGTERM or a hang-up) does to `merge`: the first stops the merge
// (the analysis through its token, a question by waking the line reader, the commit before its
// switch, otherwise at the next step) and leaves `--out` as it was; a commit whose switch has
// begun finishes, and the run still ends with the interrupted status, 128 + the signal's number.
// A run that has not ended within a grace period, or a second interrupt, ends the process at
// once, saying what became of `--out` and removing the temporary, staging and lock files it made.

#include <chrono>
#include <filesystem>

#include "kelm/merge/analyze/cancellation_token.h"

namespace kelm_cli::cli::handler::merge {

inline constexpr int kInterruptedMergeExitCode = 130;
// How long a stopping merge may take to clean up before it is ended: with the time a large
// analysis takes to leave memory, the process is gone within a second.
inline constexpr std::chrono::milliseconds kInterruptGrace{500};

// Installs the reaction for the rest of the process, cancelling `token` on the first
// interrupt. `out` is the merge's output folder as the user named it. A failure to install
// leaves interrupts with their default effect.
void install_merge_interrupt_handler(const kelm::merge::analyze::CancellationToken& token, const std::filesystem::path& out);

// 128 + the number of the first interrupt received, or 0 when none came.
int received_interrupt_exit_code();

}  // namespace kelm_cli::cli::handler::merge
