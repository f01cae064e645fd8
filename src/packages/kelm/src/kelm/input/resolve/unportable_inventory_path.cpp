/*
 * Builds the one-line message for a file that cannot be listed; without a mod_id the owner reads
 * "base game".
 */
#include "kelm/input/resolve/unportable_inventory_path.h"

namespace kelm::input::resolve {

std::string UnportableInventoryPath::display() const {
  std::string owner = mod_id ? "mod " + *mod_id : std::string("base game");
  return owner + ": " + physical.string() + " under root " + root.string() + " has no portable game path: " + source.kind.display();
}

}  // namespace kelm::input::resolve
