/*
 * Forwards to the language server's entry point and returns its result.
 */
#include "cli/dispatch/language_server.h"

#include "run.h"

namespace kelm_cli::cli::dispatch {

CommandResult run_language_server() { return kelm_lsp::run(); }

}  // namespace kelm_cli::cli::dispatch
