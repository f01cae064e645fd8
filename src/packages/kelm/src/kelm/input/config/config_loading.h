#pragma once
// Loading the user configuration before a command runs: created on first use by the commands
// that may write it, strictly read-only for those that must not.

#include <expected>
#include <filesystem>
#include <string>

#include "kelm/input/config/config.h"

namespace kelm::input::config {

struct ConfigLoadError {
  std::string message;  // names the file and, for a reading error, the line
  const std::string& display() const { return message; }
};

struct LoadedConfig {
  Config config;
  std::filesystem::path path;  // the config.toml read, where `config set` saves
};

// Creates the directory and an empty config.toml when missing, reads it, and when no Steam
// root is configured but one is found, stores it and saves the file at once.
std::expected<LoadedConfig, ConfigLoadError> load_or_init_config();

// Reads config.toml when it is a regular file (else starts from the default) and fills an
// unset Steam root from discovery in memory only. Creates and writes nothing.
std::expected<Config, ConfigLoadError> load_config_read_only();

}  // namespace kelm::input::config
