/*
 * Checks, case by case, which mod's entry insert_merge_base_copies puts in front of a path's
 * contributors as the merge base, and when it leaves the list alone.
 */
#include "kelm/input/inventory/contributor_documents.h"

#include <gtest/gtest.h>

namespace kelm::input::inventory {
namespace {

using resolve::InventoryContributor;

// All entries share one path and a good parse status, so contributor text, precedence and the
// base-game flag are all that can decide a case.
InventoryContributor entry(std::string contributor, std::uint64_t precedence, bool base_game = false) {
  return {std::move(contributor), "/root", "events/a.txt", std::nullopt, precedence, base_game, false, true};
}

// Precedence is compared before the text, so "z" at 1 beats "b" at 2. On equal precedence bytes
// decide: "B" (0x42) sorts before "a" (0x61).
TEST(MergeBaseCopies, EarliestModWithTiesBrokenByContributorText) {
  const struct {
    const char* name;
    std::vector<InventoryContributor> entries;
    std::optional<std::string> copied;  // none: no copy is inserted
  } cases[] = {
      {"lowest precedence", {entry("b", 2), entry("z", 1)}, "z"},
      {"tie by byte order", {entry("b", 1), entry("B", 1), entry("a", 1)}, "B"},
      {"one mod only", {entry("a", 1)}, std::nullopt},
      {"base game present", {entry("__game__eu4", 0, true), entry("a", 1), entry("b", 2)}, std::nullopt},
  };
  for (const auto& c : cases) {
    resolve::InventoryDocuments documents{{"events/a.txt", c.entries}};
    insert_merge_base_copies(documents);
    const auto& got = documents.at("events/a.txt");
    if (!c.copied) {
      EXPECT_EQ(got, c.entries) << c.name;
      continue;
    }
    ASSERT_EQ(got.size(), c.entries.size() + 1) << c.name;
    EXPECT_EQ(got[0].contributor, *c.copied) << c.name;
    // The copy gets precedence 0 although the entry it was taken from has 1.
    EXPECT_EQ(got[0].precedence, 0u);
    EXPECT_TRUE(got[0].is_merge_base);
    EXPECT_FALSE(got[0].is_base_game);
    EXPECT_EQ(got[0].parse_ok, true);
    // The original entries, including the copied one, must follow unchanged and in their old
    // order.
    EXPECT_EQ(std::vector(got.begin() + 1, got.end()), c.entries) << c.name;
    // A second pass adds nothing: the path has its merge base.
    insert_merge_base_copies(documents);
    EXPECT_EQ(documents.at("events/a.txt").size(), c.entries.size() + 1) << c.name;
  }
}

}  // namespace
}  // namespace kelm::input::inventory
