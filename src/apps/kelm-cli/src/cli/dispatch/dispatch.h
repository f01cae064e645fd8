#pragma once
// Hands a parsed command to its handler: first the commands that need no configuration (test,
// cache, lsp) or only read it (input), then every other command after loading the
// configuration, creating it when missing.

#include "cli/arg/kelm_cli.h"
#include "cli/command_result.h"
#include "logging/layers.h"

namespace kelm_cli::cli::dispatch {

CommandResult dispatch_command(const arg::KelmCliCommands& command);

// The logging layers a command runs with: the log level from the verbosity, the graph progress
// stream for `graph --mode semantic`, the check progress stream for `check` and `merge`.
kelm::logging::LayerSettings logging_settings(const arg::KelmCliCommands& command, const arg::Verbosity& verbosity);

}  // namespace kelm_cli::cli::dispatch
