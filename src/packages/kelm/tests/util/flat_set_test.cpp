/*
 * Checks FlatSet against std::set: one test applies the same random inserts, erases and range
 * inserts to both and compares them after each step, the other compares equality and ordering on
 * chosen pairs.
 */
#include "kelm/util/flat_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace kelm::util {
namespace {

// Every operation mirrored on a std::set, whose behaviour the flat set stands in for.
TEST(FlatSet, BehavesAsAnOrderedSetUnderRandomOperations) {
  // A fixed seed repeats the same sequence on each run, so a failure can be reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    FlatSet<int> flat;
    std::set<int> reference;
    for (int step = 0; step < 40; ++step) {
      // Twelve values over forty steps make duplicate inserts and erases of present values
      // frequent.
      const int value = static_cast<int>(random() % 12);
      switch (random() % 4) {
        case 0:
        case 1: {
          const bool inserted = flat.insert(value).second;
          EXPECT_EQ(inserted, reference.insert(value).second);
          break;
        }
        case 2:
          EXPECT_EQ(flat.erase(value), reference.erase(value));
          break;
        default: {
          // The range repeats a value: 5 gives {5, 8, 5}, which may add 5 and 8 once each.
          const std::vector<int> more{value, value + 3, value};
          flat.insert(more.begin(), more.end());
          reference.insert(more.begin(), more.end());
        }
      }
      ASSERT_EQ(std::vector<int>(flat.begin(), flat.end()), std::vector<int>(reference.begin(), reference.end()));
      EXPECT_EQ(flat.contains(value), reference.contains(value));
      EXPECT_EQ(flat.find(value) == flat.end(), reference.find(value) == reference.end());
    }
  }
}

TEST(FlatSet, ComparesAsStdSetDoes) {
  // Ordering is lexicographic, not by size: {2} is greater than {1, 3}. The last pair differs only
  // in insertion order, so its sets are equal.
  const std::vector<std::pair<std::vector<int>, std::vector<int>>> cases{
      {{}, {}}, {{1}, {}}, {{1, 2}, {1, 3}}, {{2}, {1, 3}}, {{1, 2}, {1, 2, 3}}, {{3, 1}, {1, 3}}};
  for (const auto& [a, b] : cases) {
    const FlatSet<int> fa(a.begin(), a.end());
    const FlatSet<int> fb(b.begin(), b.end());
    const std::set<int> sa(a.begin(), a.end());
    const std::set<int> sb(b.begin(), b.end());
    EXPECT_EQ(fa == fb, sa == sb);
    EXPECT_EQ(fa < fb, sa < sb);
    EXPECT_EQ(fb < fa, sb < sa);
  }
  EXPECT_EQ((FlatSet<int>{3, 1, 3}.size()), 2u) << "a list with repeats holds each value once";
}

}  // namespace
}  // namespace kelm::util
