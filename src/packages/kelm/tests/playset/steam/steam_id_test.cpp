/*
 * Fixes the rules of SteamId: it parses canonical unsigned 64-bit decimal only, gives the same
 * text back, and sorts by that text instead of its number.
 */
#include "kelm/playset/steam/steam_id.h"

#include <gtest/gtest.h>

#include <map>

namespace kelm::playset::steam {
namespace {

TEST(SteamId, CanonicalTextsParse) {
  // Covers both ends of the range: 0 and 2^64 - 1.
  for (const auto* text : {"76561198012345678", "0", "18446744073709551615"}) {
    auto id = SteamId::from_str(text);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(id->display(), text);
    EXPECT_EQ(std::to_string(id->as_u64()), text);
  }
  EXPECT_EQ(SteamId::from_str("42")->debug(), "SteamId(\"42\")");
}

TEST(SteamId, RejectedTextsAndTheirMessages) {
  const struct {
    std::string_view text;
    std::string_view message;
  } cases[] = {
      {"00", "Steam 64-bit id 00 is not canonical decimal"},
      {"007", "Steam 64-bit id 007 is not canonical decimal"},
      {"+42", "Steam 64-bit id +42 is not canonical decimal"},
      {"-42", "invalid Steam 64-bit id -42: invalid digit found in string"},
      {" 42", "invalid Steam 64-bit id  42: invalid digit found in string"},
      {"+", "invalid Steam 64-bit id +: invalid digit found in string"},
      {"4_2", "invalid Steam 64-bit id 4_2: invalid digit found in string"},
      {"", "invalid Steam 64-bit id : cannot parse integer from empty string"},
      {"18446744073709551616", "invalid Steam 64-bit id 18446744073709551616: number too large to fit in target type"},
  };
  for (const auto& c : cases) {
    auto id = SteamId::from_str(c.text);
    ASSERT_FALSE(id) << c.text;
    EXPECT_EQ(id.error(), c.message);
  }
}

TEST(SteamId, OrdersByText) {
  // `10` sorts before `9` because the character `1` precedes `9`; numeric order would be the
  // reverse.
  std::map<SteamId, int> ids{{*SteamId::from_str("9"), 9}, {*SteamId::from_str("10"), 10}};
  std::vector<int> order;
  for (const auto& [id, n] : ids) order.push_back(n);
  EXPECT_EQ(order, (std::vector<int>{10, 9}));
}

}  // namespace
}  // namespace kelm::playset::steam
