#pragma once
// Hands a parsed command to its handler: first the commands that need no configuration (test,
// cache, lsp) or only read it (input), then every other command after loading the
// configuration, creating it when missing.

#include "kelm_cli/cli/arg/kelm_cli.h"
#include "kelm_cli/cli/command_result.h"
#include "kelm/logging/layers.h"

#include <string_view>

namespace kelm_cli::cli::dispatch {

CommandResult dispatch_command(const arg::KelmCliCommands& command);

// The command's word on the command line ("check", "merge"), which names its progress lines.
std::string_view command_name(const arg::KelmCliCommands& command);

// The logging layers a command runs with: the log level from the verbosity, the graph progress
// stream for `graph --mode semantic`, the check progress stream for `check` and `merge`; with
// -q neither progress stream shows.
kelm::logging::LayerSettings logging_settings(const arg::KelmCliCommands& command, const arg::Verbosity& verbosity);

}  // namespace kelm_cli::cli::dispatch
