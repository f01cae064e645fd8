#pragma once
// Locations that definition and references answer with, and the removal of repeated ones.

#include "kelm_lsp/diagnostics/diagnostic.h"  // to_json of a range
#include "kelm/game/eu4/editor/position/position.h"

#include <nlohmann/json_fwd.hpp>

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

// {"uri", "range"}
nlohmann::json to_json(const Location& location);
// An array of locations, or null for none: requests that answer locations never answer [].
nlohmann::json locations_or_null(const std::vector<Location>& locations);

}  // namespace kelm_lsp
