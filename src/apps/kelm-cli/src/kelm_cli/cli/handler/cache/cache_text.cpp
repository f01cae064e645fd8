/*
 * Turns byte counts, ages and times into short texts. format_modified splits whole seconds since
 * 1970 into a UTC date and time of day, then adds the age, which age_text words with the help of
 * format_age.
 */
#include "kelm_cli/cli/handler/cache/cache_text.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace kelm_cli::cli::handler::cache {

std::string format_size(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  static constexpr std::array<std::string_view, 4> kUnits{"KiB", "MiB", "GiB", "TiB"};
  double x = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // 1536 bytes become 1.5 KiB. The bound on `unit` stops at the last entry, so 2048 TiB stays
  // "2048.0 TiB" instead of indexing past the array.
  while (x >= 1024.0 && unit + 1 < kUnits.size()) {
    x /= 1024.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", x, kUnits[unit]);
}

std::string format_age(std::uint64_t seconds) {
  if (seconds < 60) return fmt::format("{}s", seconds);
  if (seconds < 3600) return fmt::format("{} min", seconds / 60);
  if (seconds < 86400) return fmt::format("{} h", seconds / 3600);
  return fmt::format("{} days", seconds / 86400);
}

namespace {

// Rounds down, not towards zero: half a second before 1970 gives -1.
std::int64_t unix_seconds(WallTime t) {
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::string age_text(std::int64_t modified, std::int64_t now) {
  // The subtraction is done unsigned, since the difference of two distant signed values could
  // overflow.
  if (modified > now) {
    return format_age(static_cast<std::uint64_t>(modified) - static_cast<std::uint64_t>(now)) + " in the future";
  }
  const auto behind = static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(modified);
  if (behind < 5) return "just now";
  return format_age(behind) + " ago";
}

}  // namespace

std::string format_modified(WallTime modified, WallTime now) {
  using namespace std::chrono;
  const std::int64_t seconds = unix_seconds(modified);
  // Floor division keeps times before 1970 on the right calendar day.
  const sys_days day{days{seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400)}};
  // Stays within 0 to 86399 because the day was rounded down: -1 second gives day -1, and -1 +
  // 86400 = 86399, printed as 1969-12-31 23:59:59.
  const std::int64_t of_day = seconds - static_cast<std::int64_t>(day.time_since_epoch().count()) * 86400;
  const year_month_day date{day};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC ({})", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), of_day / 3600,
                     of_day % 3600 / 60, of_day % 60, age_text(seconds, unix_seconds(now)));
}

}  // namespace kelm_cli::cli::handler::cache
