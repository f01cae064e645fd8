/*
 * Calls the configuration loaders of input resolution and passes the value on; a failure comes
 * back as a `CommandError` carrying the display text of the original error.
 */
#include "kelm_cli/cli/dispatch/config_loading.h"

namespace kelm_cli::cli::dispatch {

std::expected<Config, CommandError> load_config_read_only() {
  auto config = kelm::input::config::load_config_read_only();
  if (!config) return std::unexpected(CommandError::from(config.error()));
  return std::move(*config);
}

std::expected<LoadedConfig, CommandError> load_or_init_config() {
  auto loaded = kelm::input::config::load_or_init_config();
  if (!loaded) return std::unexpected(CommandError::from(loaded.error()));
  return std::move(*loaded);
}

}  // namespace kelm_cli::cli::dispatch
