#pragma once
// Locations that definition and references answer with, and the removal of repeated ones.

#include "game/eu4/editor/position/position.h"

#include <string>
#include <vector>

namespace kelm_lsp {

struct Location {
  std::string uri;
  kelm::game::eu4::editor::position::Range range;
  friend bool operator==(const Location&, const Location&) = default;
};

// Removes, keeping order, every location whose URI, start line and start character were seen
// before; the end of the range does not count.
void dedup_locations(std::vector<Location>& locations);

}  // namespace kelm_lsp
