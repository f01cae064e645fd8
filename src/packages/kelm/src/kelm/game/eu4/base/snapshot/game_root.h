#pragma once
// The installed game's directory and version: the root comes from the configured directory
// (the user configuration's `game_path` entry "eu4") or from Steam (application 236850), the
// version from the launcher settings or version.txt in that directory.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>


namespace kelm::game::eu4::base::snapshot {

inline constexpr std::string_view kGameId = "eu4";
inline constexpr std::uint32_t kSteamAppId = 236850;

// Where the game may be installed, either unset: the configured directory and the root of the
// Steam installation.
struct GameRootSearch {
  std::optional<std::filesystem::path> configured;
  std::optional<std::filesystem::path> steam_root;
};

// The first existing directory among the configured one and the Steam installation of the game
// under the Steam root, in that order; nothing when neither is one.
std::optional<std::filesystem::path> resolve_game_root(const GameRootSearch& search);

// Why `path` is not a game folder (missing, not a folder, or without the "common" folder every
// install has), naming what was expected; nothing when it is one.
std::optional<std::string> game_folder_problem(const std::filesystem::path& path);

// The version from launcher-settings.json, launcher/launcher-settings.json or version.txt (the
// first that yields one). A present but unreadable or malformed file ends the search.
std::optional<std::string> detect_game_version(const std::filesystem::path& game_root);

std::expected<std::pair<std::filesystem::path, std::string>, std::string> resolve_game_root_and_version(
    const GameRootSearch& search);

// The installation directory of `app_id` under the Steam installation at `steam_root`, found by
// the platform's Steam lookup and checked to be a directory: the lookup only reads manifests.
std::expected<std::filesystem::path, std::string> steam_app_install_dir(const std::filesystem::path& steam_root,
                                                                        std::uint32_t app_id);

}  // namespace kelm::game::eu4::base::snapshot
