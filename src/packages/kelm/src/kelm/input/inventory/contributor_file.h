#pragma once
// One contributor's file of a game path in an input inventory's file map.

#include <filesystem>
#include <optional>
#include <string>

namespace kelm::input::inventory {

struct ContributorFile {
  std::string mod_id;
  std::string game_path;
  std::filesystem::path location;          // the file on disk
  std::optional<bool> parse_status_hint;   // what the mod's snapshot recorded: parsed without failure
};

}  // namespace kelm::input::inventory
