/*
 * Asks the platform layer for the configuration directory, passing its failure on as display text,
 * and appends the fixed file name separately.
 */
#include "kelm/input/config/config_dir.h"

#include "kelm/platform/dirs/dirs.h"

namespace kelm::input::config {

std::expected<std::filesystem::path, ConfigDirError> get_config_dir_path() {
  auto dir = platform::dirs::kelm_config_dir();
  if (!dir) return std::unexpected(ConfigDirError{dir.error().display()});
  return std::move(*dir);
}

std::filesystem::path config_file_path(const std::filesystem::path& config_dir) { return config_dir / "config.toml"; }

}  // namespace kelm::input::config
