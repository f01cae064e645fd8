#pragma once
// One mod of a resolved input, in load order, with what loading found out about it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "input/descriptor/mod_descriptor.h"
#include "model/game_path/game_path.h"
#include "playset/playset_mod.h"

namespace kelm::input::resolve {

struct ResolvedMod {
  playset::PlaysetMod entry;  // the entry as ordered
  std::string steam_id_text;  // the mod's id: its label in every message and record
  std::vector<model::game_path::GamePathBuf> inventory_paths;  // content files, in the mod's own order
  std::optional<std::filesystem::path> root;
  std::optional<std::filesystem::path> descriptor_path;
  std::optional<descriptor::ModDescriptor> descriptor;
  std::optional<std::string> descriptor_error;  // why the descriptor could not be read

  const std::string& mod_id() const { return steam_id_text; }
  bool enabled() const { return entry.enabled; }
};

}  // namespace kelm::input::resolve
