#pragma once
// One enabled mod of a resolved input: its playset entry, its label, where it lives and what
// the later input stage read of it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kelm/model/game_path/game_path.h"
#include "kelm/playset/descriptor/mod_descriptor.h"
#include "kelm/playset/playset.h"
#include "kelm/playset/steam/workshop_identity.h"

namespace kelm::input::resolve {

struct ResolvedMod {
  playset::PlaysetMod entry;
  std::string steam_id_text;  // the mod's label in every message and its node id in graphs
  std::vector<model::game_path::GamePathBuf> inventory_paths;  // filled by the inventory
  std::optional<std::filesystem::path> root;
  std::optional<std::filesystem::path> descriptor_path;
  std::optional<playset::descriptor::ModDescriptor> descriptor;  // loaded by the inventory
  std::optional<playset::steam::WorkshopInstallIdentity> workshop_identity;
  std::optional<std::string> descriptor_error;
};

}  // namespace kelm::input::resolve
