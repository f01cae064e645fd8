#pragma once
// The fake game's own calendar: every year has 365 days and February 28. It shares no code with
// the library's game dates on purpose, so that a mistake on either side shows up in a test as a
// date mismatch instead of cancelling out.

#include <string>

namespace kelm_fake_game {

struct Date {
  int year = 1444;
  int month = 11;
  int day = 11;

  friend auto operator<=>(const Date&, const Date&) = default;
};

// The only start date the fake offers, as the runner launches no other.
inline constexpr Date kStartDate{1444, 11, 11};

Date add_days(Date date, unsigned days);

// "Y.M.D" without zero padding, as the game prints dates in its log.
std::string format_date(Date date);

}  // namespace kelm_fake_game
