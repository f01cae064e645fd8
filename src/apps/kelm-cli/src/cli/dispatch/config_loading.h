#pragma once
// The seam between dispatch and the user configuration. The configuration loaders come with
// input resolution; until then loading gives the all-unset configuration without touching the
// disk. When they land, these two functions call `load_config_read_only` and
// `load_or_init_config`.

#include "cli/command_result.h"
#include "input/config/config.h"

#include <expected>
#include <filesystem>

namespace kelm_cli::cli::dispatch {

using Config = kelm::input::config::Config;

struct LoadedConfig {
  Config config;
  std::filesystem::path path;  // the configuration file, handed to `config` only
};

// For `input`: never creates the configuration directory or file.
std::expected<Config, CommandError> load_config_read_only();

// For every command after the first dispatch stage: creates the configuration when missing.
std::expected<LoadedConfig, CommandError> load_or_init_config();

}  // namespace kelm_cli::cli::dispatch
