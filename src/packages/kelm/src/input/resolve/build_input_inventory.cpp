/*
 * Turns a resolved input into an inventory by moving its fields across one by one. The base game
 * data is not used, and a field not moved here is dropped with the input.
 */
#include "input/resolve/build_input_inventory.h"

namespace kelm::input::resolve {

std::expected<InputInventory, InputResolveError> build_input_inventory(ResolvedInput input, const BaseGameData&) {
  InputInventory inventory;
  inventory.retained_semantic_paths = std::move(input.retained_semantic_paths);
  inventory.source_path = std::move(input.source_path);
  inventory.playset = std::move(input.playset);
  inventory.mods = std::move(input.mods);
  inventory.game_version = std::move(input.game_version);
  inventory.base_identity_text = std::move(input.base_identity_text);
  return inventory;
}

}  // namespace kelm::input::resolve
