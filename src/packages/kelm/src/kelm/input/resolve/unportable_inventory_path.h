#pragma once
// The error of listing a file whose path below a game or mod root cannot be a game path.

#include <filesystem>
#include <optional>
#include <string>

#include "kelm/model/game_path/game_path.h"

namespace kelm::input::resolve {

struct UnportableInventoryPath {
  std::optional<std::string> mod_id;  // absent for the base game
  std::filesystem::path root;
  std::filesystem::path physical;
  model::game_path::GamePathError source;

  // "mod {id}: {physical} under root {root} has no portable game path: {reason}", or with
  // "base game" in front.
  std::string display() const;
};

}  // namespace kelm::input::resolve
