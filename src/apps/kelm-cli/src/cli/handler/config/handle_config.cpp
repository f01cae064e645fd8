/*
 * Ends `config` with the not-available error; the configuration and its path stay untouched.
 */
#include "cli/handler/config/handle_config.h"

namespace kelm_cli::cli::handler::config {

CommandResult handle_config(const arg::ConfigArgs&, dispatch::Config&, const std::filesystem::path&) {
  return std::unexpected(not_available("config"));
}

}  // namespace kelm_cli::cli::handler::config
