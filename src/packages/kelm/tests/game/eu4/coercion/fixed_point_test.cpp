/*
 * Pins how decimal script text becomes a count of thousandths, and how fraction digits beyond the
 * third are cut from the text itself.
 */
#include "kelm/game/eu4/coercion/fixed_point.h"

#include <gtest/gtest.h>

namespace kelm::game::eu4::coercion {
namespace {

TEST(FixedPointTest, ReadsThousandths) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  // Extra digits are cut toward zero, not rounded: -1.9999 gives -1999 and -0.0004 gives 0. The
  // largest accepted value is the int64 maximum in thousandths; -9223372036854775.808 is refused
  // although its thousandths would just fit the type.
  const Case cases[] = {
      {"1", 1000},
      {"1.", 1000},
      {".5", 500},
      {"-.5", -500},
      {"+0.25", 250},
      {"1.2345", 1234},
      {"-1.9999", -1999},
      {"-0.0004", 0},
      {"0001.5", 1500},
      {"9223372036854775.807", 9223372036854775807LL},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {".", std::nullopt},
      {"-.", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1e3", std::nullopt},
      {" 1", std::nullopt},
      {"1,5", std::nullopt},
      {"abc", std::nullopt},
      {"9223372036854775.808", std::nullopt},
      {"9223372036854776", std::nullopt},
      {"-9223372036854775.808", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(script_fixed_point(c.text), c.value) << c.text;
}

// The sign and a missing integer part survive the cut. Text with nothing to drop, or with a
// malformed number, gives nullopt, not a copy.
TEST(FixedPointTest, DropsUnreadFractionDigits) {
  EXPECT_EQ(drop_unread_fraction_digits("1.23456"), "1.234");
  EXPECT_EQ(drop_unread_fraction_digits("-.12345"), "-.123");
  EXPECT_EQ(drop_unread_fraction_digits("+2.0001"), "+2.000");
  EXPECT_EQ(drop_unread_fraction_digits("1.234"), std::nullopt);
  EXPECT_EQ(drop_unread_fraction_digits("12"), std::nullopt);
  EXPECT_EQ(drop_unread_fraction_digits("1.2x345"), std::nullopt);
}

}  // namespace
}  // namespace kelm::game::eu4::coercion
