#pragma once
// The game profile of Europa Universalis IV: the keys that name the game and the directories
// whose files the game loads at all.

#include <array>
#include <string_view>

#include "kelm/model/game_path/game_path.h"

namespace kelm::game::eu4::profile {

// The top-level directories of a game or mod root that the game reads files from.
inline constexpr std::array<std::string_view, 24> kContentRoots = {
    "common", "customizable_localization", "decisions", "dlc", "dlc_metadata", "events",
    "fonts", "gfx", "hints", "history", "interface", "localisation", "map", "missions",
    "music", "music_async", "pdx_browser", "pdx_online_assets", "previewer_assets", "sfx",
    "sound", "tests", "tutorial", "tweakergui",
};

inline constexpr std::array<std::string_view, 3> kGameKeys = {"eu4", "europa-universalis-4", "europauniversalis4"};

struct Eu4 {
  // True when the text (surrounding white space and ASCII case aside) names this game.
  [[nodiscard]] static bool from_key(std::string_view key);

  // True when the game loads a file at this game path: below one of the content roots (the
  // root compared ignoring ASCII case), never directly in the mod root.
  [[nodiscard]] static bool is_loadable_content_path(model::game_path::GamePath path);
};

// True when `name` equals one of the content roots, ignoring ASCII case.
[[nodiscard]] bool is_content_root_name(std::string_view name);

}  // namespace kelm::game::eu4::profile
