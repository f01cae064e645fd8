#pragma once
// The country events of the loaded mods, by id. Mods are added in load order, so a later mod's
// event replaces an earlier one's, as the game's own override order does for events.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm_fake_game {

struct EventDefinition {
  const kelm::game::eu4::script::parser::AstValue* block;
  std::string file;  // relative to its mod, such as "events/x.txt"
};

class EventTable {
 public:
  // Parses every events/*.txt of the mod directory, in name order; a missing folder adds none.
  void add_mod(const std::filesystem::path& mod_dir);
  const EventDefinition* find(std::string_view id) const;

 private:
  void add_file(const std::filesystem::path& path, std::string relative);

  std::vector<std::unique_ptr<kelm::game::eu4::script::parser::AstFile>> files_;
  std::map<std::string, EventDefinition, std::less<>> events_;
};

}  // namespace kelm_fake_game
