#pragma once
// The seam between dispatch and the user configuration: the loaders of input resolution with
// their errors turned into command errors.

#include "kelm_cli/cli/command_result.h"
#include "kelm/input/config/config.h"
#include "kelm/input/config/config_loading.h"

#include <expected>

namespace kelm_cli::cli::dispatch {

using Config = kelm::input::config::Config;
using LoadedConfig = kelm::input::config::LoadedConfig;

// For `input`: never creates the configuration directory or file.
std::expected<Config, CommandError> load_config_read_only();

// For every command after the first dispatch stage: creates the configuration when missing.
std::expected<LoadedConfig, CommandError> load_or_init_config();

}  // namespace kelm_cli::cli::dispatch
