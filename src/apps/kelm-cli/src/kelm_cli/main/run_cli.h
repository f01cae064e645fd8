#pragma once
// One run of the program on the main thread: parse, then the bare command's browser, or
// logging set-up and dispatch of the command.

#include "kelm_cli/cli/command_result.h"

#include <span>
#include <string>

namespace kelm_cli::main {

// `args` holds the program path first. Help, version and usage errors are printed here and
// end the process (status 0 or 2) before anything else happens.
cli::CommandResult run_cli(std::span<const std::string> args);

}  // namespace kelm_cli::main
