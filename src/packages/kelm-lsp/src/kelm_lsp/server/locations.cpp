/*
 * Removes repeated locations and turns the rest into JSON for the answers.
 */
#include "kelm_lsp/server/locations.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <unordered_set>

namespace kelm_lsp {

void dedup_locations(std::vector<Location>& locations) {
  std::unordered_set<std::string> seen;
  // Keyed on the start alone: of two ranges from 3:4 in one file, ending at 3:9 and 3:12, the
  // first in the list stays.
  std::erase_if(locations, [&](const Location& location) {
    return !seen.insert(fmt::format("{}:{}:{}", location.uri, location.range.start.line, location.range.start.character))
                .second;
  });
}

nlohmann::json to_json(const Location& location) { return {{"uri", location.uri}, {"range", to_json(location.range)}}; }

nlohmann::json locations_or_null(const std::vector<Location>& locations) {
  if (locations.empty()) return nullptr;
  nlohmann::json out = nlohmann::json::array();
  for (const Location& location : locations) out.push_back(to_json(location));
  return out;
}

}  // namespace kelm_lsp
