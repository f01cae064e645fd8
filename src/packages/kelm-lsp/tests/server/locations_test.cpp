#include "kelm_lsp/server/locations.h"

#include <gtest/gtest.h>

namespace kelm_lsp::locations_tests {
namespace {

Location at(std::string uri, std::uint32_t line, std::uint32_t start, std::uint32_t end) {
  return {std::move(uri), {{line, start}, {line, end}}};
}

TEST(DedupLocations, KeyIsUriAndStartOnly) {
  std::vector<Location> locations = {
      at("file:///a", 1, 2, 5),
      at("file:///a", 1, 3, 5),  // same line, other start: kept
      at("file:///a", 1, 2, 9),  // same start, other end: dropped
      at("file:///b", 1, 2, 5),  // other document: kept
      at("file:///a", 2, 2, 5),
      at("file:///a", 1, 3, 4),  // dropped
  };
  dedup_locations(locations);
  EXPECT_EQ(locations, (std::vector<Location>{at("file:///a", 1, 2, 5), at("file:///a", 1, 3, 5),
                                              at("file:///b", 1, 2, 5), at("file:///a", 2, 2, 5)}));
}

}  // namespace
}  // namespace kelm_lsp::locations_tests
