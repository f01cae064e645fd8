#include "cli/dispatch/language_server.h"

namespace kelm_cli::cli::dispatch {

// Becomes `return kelm_lsp::run();` once the language server is built.
CommandResult run_language_server() { return std::unexpected(not_available("lsp")); }

}  // namespace kelm_cli::cli::dispatch
