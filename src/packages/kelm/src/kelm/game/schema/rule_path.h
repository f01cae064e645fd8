#pragma once
// Path rules of root types and complex enumerations, and their match against game paths.

#include "kelm/model/game_path/game_path.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::game::schema {

// Either the game root ("game" / "game/") or a directory game path without the "game/" prefix.
struct SchemaDirectory {
  enum class Kind : std::uint8_t { GameRoot = 0, Directory = 1 };
  Kind kind = Kind::GameRoot;
  std::string directory;  // Directory only

  friend bool operator==(const SchemaDirectory&, const SchemaDirectory&) = default;

  struct Match {
    bool matched = false;
    std::size_t depth = 0;
  };
  // Components of the directory, then `path_file` as one more component when given, must equal
  // the leading components of `game_path` (ASCII case ignored); with a file name nothing may
  // follow it. The depth counts the components that matched, also when the whole does not.
  // GameRoot never matches.
  Match match_depth(std::optional<std::string_view> path_file, model::game_path::GamePath game_path) const;
};

// Checks a text against the game-path rules; the error is the game-path error's display text.
std::expected<void, std::string> validate_game_path(std::string_view text);

// Components of a '/'-separated game path.
std::vector<std::string_view> game_path_components(std::string_view path);

}  // namespace kelm::game::schema
