#pragma once
// The configuration's answer to where the game is installed: its `game_path` entry for the game
// and its Steam root.

#include "kelm/game/eu4/base/snapshot/game_root.h"
#include "kelm/input/config/config.h"

namespace kelm::input::config {

game::eu4::base::snapshot::GameRootSearch game_root_search(const Config& config);

}  // namespace kelm::input::config
