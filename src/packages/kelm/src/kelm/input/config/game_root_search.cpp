/*
 * Looks up the `game_path` entry with find, so a game without one leaves `configured` at its
 * default and the map gains no entry.
 */
#include "kelm/input/config/game_root_search.h"

#include <string>

namespace kelm::input::config {

game::eu4::base::snapshot::GameRootSearch game_root_search(const Config& config) {
  namespace snapshot = game::eu4::base::snapshot;
  snapshot::GameRootSearch search;
  if (const auto it = config.game_path.find(std::string(snapshot::kGameId)); it != config.game_path.end()) {
    search.configured = it->second;
  }
  search.steam_root = config.steam_root_path;
  return search;
}

}  // namespace kelm::input::config
