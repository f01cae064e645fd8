#pragma once
// The user configuration `config.toml`: settings that belong to one machine rather than to one
// project.

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/input/config/config_validation.h"
#include "kelm/platform/fs/io_error.h"
#include "kelm/platform/toml/toml_error.h"

namespace kelm::input::config {

struct Config {
  std::optional<std::filesystem::path> steam_root_path;
  std::optional<std::filesystem::path> paradox_data_path;
  // Install directory by game key ("eu4"); the map's order is only the writing order.
  std::map<std::string, std::filesystem::path> game_path;
  std::vector<std::string> extra_ignore_patterns;

  // Reads the record; keys that are none of the four are skipped whatever their value.
  static std::expected<Config, platform::toml::TomlError> from_toml_str(std::string_view text);

  // Reads the file; blank text gives the all-unset record. A reading error is an error of kind
  // other carrying the reader's rendering; a read failure is returned as it is.
  static std::expected<Config, platform::fs::IoError> load_config(const std::filesystem::path& path);

  // The text of the file: the two paths when set, the patterns always, then `[game_path]`.
  // Fails with "path contains invalid UTF-8 characters".
  std::expected<std::string, platform::fs::IoError> to_toml_string() const;

  // Replaces the file through a temporary file beside it, so that a failed save leaves the old
  // configuration whole. A symbolic link keeps pointing to the file it named, which is replaced.
  std::expected<void, platform::fs::IoError> save_config(const std::filesystem::path& path) const;

  // What `config validate` reports: whether each configured path is reachable, and warnings
  // for what is unset. Only queries metadata.
  std::vector<ConfigValidationIssue> validate() const;

  friend bool operator==(const Config&, const Config&) = default;
};

}  // namespace kelm::input::config
