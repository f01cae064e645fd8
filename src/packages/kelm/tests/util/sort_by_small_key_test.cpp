#include "kelm/util/sort_by_small_key.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelm::util {
namespace {

using Item = std::pair<unsigned, std::string>;

// Both paths (counting where keys stay below the item count, comparison otherwise) must give
// ascending keys with ties in their given order.
TEST(StableSortBySmallKey, OrdersByKeyAndKeepsTiesInOrder) {
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::vector<Item> expected;
  };
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"small keys, counted",
       {{2, "a"}, {0, "b"}, {1, "c"}, {0, "d"}, {2, "e"}},
       {{0, "b"}, {0, "d"}, {1, "c"}, {2, "a"}, {2, "e"}}},
      {"a key as large as the count, compared",
       {{9, "a"}, {0, "b"}, {9, "c"}, {3, "d"}},
       {{0, "b"}, {3, "d"}, {9, "a"}, {9, "c"}}},
      {"one item", {{5, "a"}}, {{5, "a"}}},
  };
  for (const Case& c : cases) {
    std::vector<Item> items = c.items;
    stable_sort_by_small_key(items, [](const Item& item) { return item.first; });
    EXPECT_EQ(items, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kelm::util
