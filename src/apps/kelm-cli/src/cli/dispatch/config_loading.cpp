/*
 * Both loaders succeed with default-constructed values, so the path in LoadedConfig is empty.
 */
#include "cli/dispatch/config_loading.h"

namespace kelm_cli::cli::dispatch {

std::expected<Config, CommandError> load_config_read_only() { return Config{}; }

std::expected<LoadedConfig, CommandError> load_or_init_config() { return LoadedConfig{}; }

}  // namespace kelm_cli::cli::dispatch
