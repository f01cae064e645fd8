#pragma once
// Review notes for cultures that a mod moves to another culture group: triggers and effects that
// test either group through culture_group see the culture differently after the merge.

#include <map>
#include <span>
#include <string>
#include <vector>

#include "kelm/game/eu4/cultures/culture_hierarchy.h"
#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/transform/culture/correspondence/culture_correspondence.h"

namespace kelm::merge::transform::culture::adapt {

// One note per move, in move order: whether the culture also takes other group fields than the
// ones recorded with the move (in any mod catalogue; a null one is passed over), and how many
// indexed files test either group.
std::vector<std::string> culture_group_move_notes(
    const kelm::input::resolve::InputInventory& inputs,
    const std::map<std::string, game::eu4::cultures::CultureLocation>& base_groups,
    std::span<const game::eu4::cultures::CultureCatalog* const> mod_catalogs,
    std::span<const correspondence::CultureGroupMove> moves);

}  // namespace kelm::merge::transform::culture::adapt
