#pragma once
// A mod's descriptor.mod as read: the fields analysis and merging use.

#include <optional>
#include <string>
#include <vector>

#include "model/game_path/game_path.h"

namespace kelm::input::descriptor {

struct ModDescriptor {
  std::string name;
  std::optional<std::string> version;
  std::optional<std::string> supported_version;
  std::vector<std::string> tags;
  std::vector<std::string> dependencies;  // display names or ids, as written
  std::optional<std::string> remote_file_id;
  std::optional<std::string> path;
  std::vector<model::game_path::GamePathBuf> replace_path;
};

}  // namespace kelm::input::descriptor
