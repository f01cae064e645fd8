#pragma once
// The map's regions with their areas and superregions with their regions, as the province picker
// narrows by them: from map/region.txt and map/superregion.txt.

#include <span>
#include <vector>

#include "kelm/game/eu4/gui/decision/picker/picker_inputs.h"

namespace kelm::game::eu4::gui::decision::picker {

// Each region with a non-empty `areas` list, in file order.
std::vector<GeographyGroup> region_areas(std::span<const script::parser::AstStatement> region_document);
// Each superregion with its members that are regions of `regions`, left out when none is.
std::vector<GeographyGroup> superregion_regions(std::span<const script::parser::AstStatement> superregion_document,
                                                std::span<const GeographyGroup> regions);

}  // namespace kelm::game::eu4::gui::decision::picker
