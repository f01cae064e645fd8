#pragma once
// Where the user configuration lives: the configuration directory and its config.toml.

#include <expected>
#include <filesystem>
#include <string>

namespace kelm::input::config {

struct ConfigDirError {
  std::string message;
  const std::string& display() const { return message; }
};

// `KELM_CONFIG_DIR` verbatim when set, else kelm's directory below the user's configuration
// directory; "failed to get $HOME directory" when there is no home. Touches no file.
std::expected<std::filesystem::path, ConfigDirError> get_config_dir_path();

// <config dir>/config.toml
std::filesystem::path config_file_path(const std::filesystem::path& config_dir);

}  // namespace kelm::input::config
