#include "kelm/input/resolve/input_inventory.h"

#include "kelm/model/game_path/game_path.h"

namespace kelm::input::resolve {

inventory::ContributorFile contributor_file(const InventoryContributor& entry) {
  auto path = model::game_path::GamePath::parse(entry.path);
  // Inventory paths were validated when they were listed; a text that is not a game path any
  // more is still located by plain joining so the store reports the file, not a crash.
  auto location = path ? path->to_physical(entry.root) : entry.root / entry.path;
  return {entry.contributor, entry.path, std::move(location), entry.parse_ok};
}

}  // namespace kelm::input::resolve
