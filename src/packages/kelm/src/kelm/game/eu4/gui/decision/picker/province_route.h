#pragma once
// The province picker: for a group of actions on a clicked province, the script that marks the
// provinces where an action shows, lets the player narrow and page through them, and runs the
// chosen action there; per player slot, so several players can pick at once.

#include <expected>
#include <string>

#include "kelm/game/eu4/gui/decision/picker/picker_inputs.h"

namespace kelm::game::eu4::gui::decision::picker {

// The route, or "grouped actions do not share their ancestor gates".
std::expected<ProvinceRoute, std::string> province_route(const PickerRequest& request,
                                                         const PickerConversions& conversions);

}  // namespace kelm::game::eu4::gui::decision::picker
