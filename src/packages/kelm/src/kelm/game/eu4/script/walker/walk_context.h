#pragma once
// The walker's view of the walk context: the context record shared with the resource
// extractors, the run's province group names, and the geographic-name test the scope rules ask.

#include <string>
#include <string_view>

#include "kelm/game/eu4/script/walk_context.h"
#include "kelm/game/eu4/script/walker/schema_seam.h"

namespace kelm::game::eu4::script::walker {

using script::WalkContext;

// Names of the areas, regions, continents, superregions, province groups and trade companies of
// an indexing run.
using ProvinceGroupNames = util::TextSet;

// Whether `key` is one of the run's province group names.
inline bool is_geographic_name(const WalkContext& context, std::string_view key) {
  return context.geographic_names != nullptr && context.geographic_names->contains(key);
}

}  // namespace kelm::game::eu4::script::walker
