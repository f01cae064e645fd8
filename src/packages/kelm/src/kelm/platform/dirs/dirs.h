#pragma once
// Where kelm and the programs it works with keep their files on this machine. Every function
// reads the environment afresh (no memo), so tests and callers can change it in between.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelm::platform::dirs {

struct DirsError {
  enum class Kind { NoHome };
  Kind kind = Kind::NoHome;
  std::string display() const;  // "failed to get $HOME directory"
};

// The value of an environment variable when it is set and valid UTF-8 (possibly empty);
// a value that is not valid UTF-8 counts as unset.
std::optional<std::string> env_text(const char* name);

// `HOME` when set and not empty, else the home directory of the current user's account.
std::optional<std::filesystem::path> home_dir();

// Per-user base directories (XDG): the variable when it holds an absolute path, else the
// usual place below the home directory.
std::optional<std::filesystem::path> user_config_base();  // $XDG_CONFIG_HOME or ~/.config
std::optional<std::filesystem::path> user_cache_base();   // $XDG_CACHE_HOME or ~/.cache
std::optional<std::filesystem::path> user_data_base();    // $XDG_DATA_HOME or ~/.local/share

// kelm's configuration directory: `KELM_CONFIG_DIR` verbatim when set (even empty or
// relative), else <config base>/kelm. Touches no file.
std::expected<std::filesystem::path, DirsError> kelm_config_dir();

// The per-user place for kelm's cache root, <cache base>/kelm; the `KELM_CACHE_ROOT`
// override and the writability probe belong to the cache store.
std::optional<std::filesystem::path> kelm_user_cache_dir();

// The base-data root: `KELM_DATA_DIR` verbatim when set, else <data base>/kelm/data, else
// <temp dir>/kelm/data. Never fails, touches no file.
std::filesystem::path kelm_data_dir();

// The game's user-data directory (launcher playset, mod descriptors, logs) on Linux:
// <data base>/Paradox Interactive/Europa Universalis IV.
std::optional<std::filesystem::path> eu4_user_dir();

// Steam installation roots to probe, most usual first: ~/.steam/steam, ~/.steam/root,
// <data base>/Steam, ~/.local/share/Steam and the Flatpak installation. Not checked here;
// duplicates removed.
std::vector<std::filesystem::path> steam_root_candidates();

}  // namespace kelm::platform::dirs
