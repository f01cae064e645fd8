#pragma once
// The seam to the language server package: `kelm lsp` runs it and wraps its plain exit code.

#include "kelm_cli/cli/command_result.h"

namespace kelm_cli::cli::dispatch {

CommandResult run_language_server();

}  // namespace kelm_cli::cli::dispatch
