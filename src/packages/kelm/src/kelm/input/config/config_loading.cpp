/*
 * Prepares the configuration for a command, either creating and updating the file or only reading
 * it. Both entry points find the directory, read through the same helper and look for a Steam root
 * when none is configured. They differ in what reaches the disk: the initialising one makes the
 * directory, then the file, then reads, and may save; the other keeps its result in memory.
 */
#include "kelm/input/config/config_loading.h"

#include <fmt/format.h>

#include <fcntl.h>

#include <cerrno>
#include <system_error>

#include "kelm/input/config/config_dir.h"
#include "kelm/platform/fs/file.h"
#include "kelm/playset/steam/steam_install.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::input::config {
namespace {

namespace stdfs = std::filesystem;

std::string shown(const stdfs::path& path) { return util::to_lossy_utf8(path.native()); }

// Puts the path before the reason, as in "/a/config.toml: reason"; bytes that are not UTF-8 are
// replaced for display only.
ConfigLoadError failure(const stdfs::path& path, const std::string& what) {
  return ConfigLoadError{fmt::format("{}: {}", shown(path), what)};
}

std::expected<stdfs::path, ConfigLoadError> config_dir() {
  auto dir = get_config_dir_path();
  if (!dir) return std::unexpected(ConfigLoadError{dir.error().display()});
  return std::move(*dir);
}

std::expected<Config, ConfigLoadError> read(const stdfs::path& file) {
  auto config = Config::load_config(file);
  if (!config) return std::unexpected(failure(file, config.error().display()));
  return std::move(*config);
}

// An empty file, created only when nothing of that name is there.
std::expected<void, ConfigLoadError> create_empty(const stdfs::path& file) {
  std::error_code ec;
  (void)stdfs::symlink_status(file, ec);
  // symlink_status does not follow links, so even a link whose target is missing counts as present
  // and nothing is created through it.
  if (!ec) return {};
  const platform::fs::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid())
    return std::unexpected(ConfigLoadError{platform::fs::fs_error(platform::fs::FsOp::Create, file, errno).display()});
  return {};
}

}  // namespace

std::expected<LoadedConfig, ConfigLoadError> load_or_init_config() {
  auto dir = config_dir();
  if (!dir) return std::unexpected(std::move(dir.error()));
  std::error_code ec;
  if (!stdfs::exists(*dir, ec)) {
    stdfs::create_directories(*dir, ec);
    if (ec) return std::unexpected(failure(*dir, fmt::format("cannot create the configuration directory: {}", ec.message())));
  }
  const auto file = config_file_path(*dir);
  if (auto created = create_empty(file); !created) return std::unexpected(std::move(created.error()));
  auto config = read(file);
  if (!config) return std::unexpected(std::move(config.error()));
  // A configured root is never overwritten by discovery. When none is found nothing is saved, and
  // the next call searches again. A failed save fails the whole load, although the configuration
  // was read.
  if (!config->steam_root_path) {
    if (auto root = playset::steam::find_steam_root_path()) {
      config->steam_root_path = std::move(*root);
      if (auto saved = config->save_config(file); !saved) return std::unexpected(failure(file, saved.error().display()));
    }
  }
  return LoadedConfig{std::move(*config), file};
}

std::expected<Config, ConfigLoadError> load_config_read_only() {
  auto dir = config_dir();
  if (!dir) return std::unexpected(std::move(dir.error()));
  const auto file = config_file_path(*dir);
  Config config;
  std::error_code ec;
  // A missing directory or file is not an error here: the check gives false and the default record
  // is used. A regular file that cannot be read or parsed still fails.
  if (stdfs::is_regular_file(file, ec)) {
    auto loaded = read(file);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    config = std::move(*loaded);
  }
  if (!config.steam_root_path) config.steam_root_path = playset::steam::find_steam_root_path();
  return config;
}

}  // namespace kelm::input::config
