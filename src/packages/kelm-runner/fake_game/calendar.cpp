/*
 * Moves a date forward month by month on a fixed table of month lengths, and prints it.
 */
#include "calendar.h"

#include <array>

#include <fmt/format.h>

namespace kelm_fake_game {

namespace {
constexpr std::array<int, 12> kMonthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
}

Date add_days(Date date, unsigned days) {
  while (days > 0) {
    const int left_in_month = kMonthDays[date.month - 1] - date.day;
    if (days <= static_cast<unsigned>(left_in_month)) {
      date.day += static_cast<int>(days);
      break;
    }
    // The extra day is the step onto the 1st: from 1444.11.11, 20 days use the 19 left plus one,
    // giving 1444.12.1.
    days -= static_cast<unsigned>(left_in_month) + 1;
    date.day = 1;
    if (++date.month > 12) {
      date.month = 1;
      ++date.year;
    }
  }
  return date;
}

std::string format_date(Date date) { return fmt::format("{}.{}.{}", date.year, date.month, date.day); }

}  // namespace kelm_fake_game
