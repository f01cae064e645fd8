/*
 * Feeds tables of strings to parse_date and is_province_number and compares the yes or no that
 * comes back. No parser is involved, so blanks and signs reach the checks as written.
 */
#include "kelm/game/eu4/script/extractors/value_checks.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kelm::game::eu4::script::extractors {
namespace {

struct Case {
  std::string_view text;
  bool expected;
};

TEST(ParseDate, AcceptsYearMonthDayWithinRange) {
  // Each of the three parts may carry one plus sign. The year runs from 0 to 4294967295, the month
  // from 1 to 12 and the day from 1 to 31.
  const Case cases[] = {
      {"1444.11.11", true},     {"+1444.+11.+11", true}, {"0.1.1", true},        {"1821.12.31", true},
      {"4294967295.1.1", true}, {"1444.13.1", false},    {"1444.0.1", false},    {"1444.1.32", false},
      {"1444.1.0", false},      {"1444.11", false},      {"1444.11.11.1", false}, {"-1.1.1", false},
      {"1444.11.11.", false},   {".1.1", false},         {"1444..1", false},     {"1444.1.", false},
      {"+.1.1", false},         {"++1.1.1", false},      {"1444.-1.1", false},   {"1444.1.1-", false},
      {"4294967296.1.1", false}, {"1444.1a.1", false},   {"", false},            {"date", false},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_date(c.text), c.expected) << c.text;
}

TEST(ProvinceNumber, PositiveThirtyTwoBitNumbersOnly) {
  // Leading zeros are fine as long as the number is not zero: 007 passes, 00 fails. Blanks are not
  // trimmed.
  const Case cases[] = {
      {"1", true},  {"+17", true},         {"4294967295", true}, {"007", true},       {"0", false},
      {"00", false}, {"4294967296", false}, {"-3", false},        {"+", false},        {"", false},
      {"+-1", false}, {"12a", false},       {"1.5", false},       {" 1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_province_number(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace kelm::game::eu4::script::extractors
