#pragma once
// The Steam installation as input resolution sees it: its root, its library folders and the
// install directory of an installed app. Built on the platform's Steam discovery; the app id
// is always given by the caller.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelm::playset::steam {

struct SteamAppLocation {
  std::filesystem::path steam_root;    // the root that was searched
  std::filesystem::path library_path;  // the library folder holding the app
  std::filesystem::path app_dir;       // the app's install directory; exists
  std::uint32_t app_id = 0;
};

// The Steam installation's root, or none when none is found (the reason is dropped).
std::optional<std::filesystem::path> find_steam_root_path();

// The library folders of the installation at `steam_root` in the client's order, then the
// root itself, without duplicates (first occurrence kept). An unreadable library list gives
// just the root. Never fails.
std::vector<std::filesystem::path> steam_library_paths(const std::filesystem::path& steam_root);

// The install directory of `app_id` below `steam_root`, or a message.
std::expected<SteamAppLocation, std::string> locate_steam_app_from_root(const std::filesystem::path& steam_root,
                                                                        std::uint32_t app_id);

// Paths compared component by component: a trailing or doubled separator makes no difference.
bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b);

// Appends `extra` to `paths` unless already there, and removes later duplicates, keeping the
// first occurrence of each path (compared by components).
std::vector<std::filesystem::path> with_root_deduplicated(std::vector<std::filesystem::path> paths,
                                                          const std::filesystem::path& extra);

}  // namespace kelm::playset::steam
