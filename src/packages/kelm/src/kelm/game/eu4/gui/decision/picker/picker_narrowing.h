#pragma once
// Narrowing the picker's candidates by superregion, region and area before listing them, when
// the map's geography is known.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/gui/decision/picker/picker_inputs.h"

namespace kelm::game::eu4::gui::decision::picker {

// The routing's branches after its first `if`: level 3, 2 and 1 chains, then the superregion event.
Statements narrowing_branches(std::string_view id, const Geography& geography);

struct Narrowing {
  Statements effects;   // ‹id›_narrow_s, ‹id›_narrow
  Statements triggers;  // ‹id›_has_s, ‹id›_has
  Statements events;    // ‹id›.3, the superregion events, the region events
  std::vector<std::string> keys;  // the geography keys the options show
};

// `release` is the effect that ends the interaction.
Narrowing picker_narrowing(std::string_view id, std::string_view release, const Geography& geography);

// The first region event's number: 200, or past the superregion events when they reach it.
std::uint64_t region_event_base(std::size_t superregions);

}  // namespace kelm::game::eu4::gui::decision::picker
