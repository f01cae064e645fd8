#include "playset/steam/steam_id.h"

#include <gtest/gtest.h>

namespace kelm::playset::steam {
namespace {

TEST(SteamId, AcceptsCanonicalDecimalOnly) {
  const struct {
    std::string_view text;
    std::string_view error;  // empty: accepted
  } cases[] = {
      {"0", ""},
      {"76561198000000000", ""},
      {"18446744073709551615", ""},
      {"", "invalid Steam 64-bit id : cannot parse integer from empty string"},
      {"12a", "invalid Steam 64-bit id 12a: invalid digit found in string"},
      {"-1", "invalid Steam 64-bit id -1: invalid digit found in string"},
      {" 1", "invalid Steam 64-bit id  1: invalid digit found in string"},
      {"18446744073709551616", "invalid Steam 64-bit id 18446744073709551616: number too large to fit in target type"},
      {"0123", "Steam 64-bit id 0123 is not canonical decimal"},
      {"+5", "Steam 64-bit id +5 is not canonical decimal"},
  };
  for (const auto& c : cases) {
    const auto id = SteamId::from_str(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(id) << c.text;
      EXPECT_EQ(id->as_str(), c.text);
    } else {
      ASSERT_FALSE(id) << c.text;
      EXPECT_EQ(id.error(), c.error);
    }
  }
  EXPECT_EQ(SteamId::from_str("18446744073709551615")->as_u64(), UINT64_MAX);
}

}  // namespace
}  // namespace kelm::playset::steam
