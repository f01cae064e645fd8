/*
 * Drops repeats through a set of "uri:line:character" keys: insert reports false for a key already
 * held, so the first location stays.
 */
#include "server/locations.h"

#include <fmt/format.h>

#include <unordered_set>

namespace kelm_lsp {

void dedup_locations(std::vector<Location>& locations) {
  std::unordered_set<std::string> seen;
  std::erase_if(locations, [&](const Location& location) {
    return !seen.insert(fmt::format("{}:{}:{}", location.uri, location.range.start.line, location.range.start.character))
                .second;
  });
}

}  // namespace kelm_lsp
