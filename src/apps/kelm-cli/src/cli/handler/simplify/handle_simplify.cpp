/*
 * Ends `simplify` with the not-available error, reading neither its arguments nor the
 * configuration.
 */
#include "cli/handler/simplify/handle_simplify.h"

namespace kelm_cli::cli::handler::simplify {

CommandResult handle_simplify(const arg::SimplifyArgs&, dispatch::Config) {
  return std::unexpected(not_available("simplify"));
}

}  // namespace kelm_cli::cli::handler::simplify
