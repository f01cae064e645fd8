/*
 * Ends `config validate` with the not-available error and writes nothing to the stream.
 */
#include "cli/handler/config/validate.h"

namespace kelm_cli::cli::handler::config::validate {

CommandResult handle_validate(const dispatch::Config&, std::ostream&) {
  return std::unexpected(not_available("config validate"));
}

}  // namespace kelm_cli::cli::handler::config::validate
