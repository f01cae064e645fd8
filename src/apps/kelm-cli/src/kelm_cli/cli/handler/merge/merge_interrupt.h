#pragma once
// What an interrupt does to `merge`: the first stops the merge (the analysis through its
// token, a question by waking the line reader, the commit before its switch, otherwise at the
// next step) and leaves `--out` as it was; a commit whose switch has begun finishes, and the run
// still ends with the interrupted status. The second ends the process at once.

#include "kelm/merge/analyze/cancellation_token.h"

namespace kelm_cli::cli::handler::merge {

inline constexpr int kForcedMergeExitCode = 130;
inline constexpr int kInterruptedMergeExitCode = 130;

// Installs the reaction for the rest of the process, cancelling `token` on the first
// interrupt. A failure to install leaves interrupts with their default effect.
void install_merge_interrupt_handler(const kelm::merge::analyze::CancellationToken& token);

}  // namespace kelm_cli::cli::handler::merge
