/*
 * Finds the game's directory, from an explicit path if one is given and otherwise by a search
 * built from the configuration.
 */
#include "kelm_runner/lib/locate_game.h"

#include <fmt/format.h>

#include <system_error>

#include "kelm/game/eu4/base/snapshot/game_root.h"
#include "kelm/input/config/game_root_search.h"

namespace kelm_runner {

std::expected<std::filesystem::path, std::string> locate_game(const kelm::input::config::Config& config,
                                                              const std::optional<std::filesystem::path>& explicit_path) {
  // An explicit path settles the matter: if it is not a directory the call fails and does not fall
  // back to the search.
  if (explicit_path) {
    // With an error code a failed query reads as false and does not throw.
    std::error_code ec;
    if (std::filesystem::is_directory(*explicit_path, ec)) return *explicit_path;
    return std::unexpected(fmt::format("game path {} is not a directory", explicit_path->string()));
  }
  if (auto root = kelm::game::eu4::base::snapshot::resolve_game_root(kelm::input::config::game_root_search(config))) return std::move(*root);
  return std::unexpected(
      std::string("could not locate the EU4 install; pass --game-path or set game_path.eu4 / the Steam path"));
}

}  // namespace kelm_runner
