/*
 * Runs the language server and returns its exit code as CommandResult.
 */
#include "kelm_cli/cli/dispatch/language_server.h"

#include "kelm_lsp/run.h"

namespace kelm_cli::cli::dispatch {

CommandResult run_language_server() { return kelm_lsp::run(); }

}  // namespace kelm_cli::cli::dispatch
