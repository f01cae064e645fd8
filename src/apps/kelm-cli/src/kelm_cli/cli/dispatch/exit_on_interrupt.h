#pragma once
// Commands without a reaction of their own end at once on Ctrl-C, SIGTERM or a hang-up: the
// temporary and staging files they were making are removed, and the process exits with 128 + the
// signal's number (130, 143, 129), as a shell expects of an interrupted program.

namespace kelm_cli::cli::dispatch {

// Installs the reaction for the rest of the process. A failure to install leaves interrupts with
// their default effect.
void install_exit_on_interrupt();

}  // namespace kelm_cli::cli::dispatch
