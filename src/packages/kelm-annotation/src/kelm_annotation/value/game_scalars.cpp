/*
 * Parses and checks the scalar values an annotation may hold: dates, tags and event IDs, with the
 * number and identifier rules they build on. Each parse function returns either a value that meets
 * its rules or a message. Date arithmetic turns a date into a serial day number and back, relying
 * on every year having the same length.
 */
#include "kelm_annotation/value/game_scalars.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <limits>

#include "kelm/util/ascii.h"
#include "kelm/util/debug_quoted.h"

namespace kelm_annotation::value {
namespace {

// February has 28 days in every year, so 2.29 is never a valid month and day.
constexpr std::array<std::uint8_t, 12> kMonthLengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// With a fixed year length, dividing a serial day gives the year and the remainder gives the day
// within it.
constexpr std::uint64_t kDaysInYear = 365;
// The serial day of 9999.12.31, the last date a value may hold.
constexpr std::uint64_t kLastSerialDay = 9999 * kDaysInYear + 364;

constexpr std::size_t kMaxEventIdBytes = 128;

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_upper_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Month 1 gives 0 and month 3 gives 31 + 28 = 59.
std::uint64_t days_before_month(std::uint8_t month) {
  std::uint64_t days = 0;
  for (std::uint8_t m = 1; m < month; ++m) days += kMonthLengths[m - 1];
  return days;
}

// The value of 1 to `max_digits` ASCII digits that is at most `limit`.
std::optional<std::uint32_t> bounded_number(std::string_view digits, std::size_t max_digits, std::uint32_t limit) {
  // Leading zeros count towards the length: with two digits allowed, "012" fails although its
  // value is 12.
  if (digits.size() > max_digits) return std::nullopt;
  const auto value = unsigned_decimal(digits);
  if (!value || *value > limit) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::uint32_t> unsigned_decimal(std::string_view digits) {
  if (digits.empty() || !kelm::util::is_ascii_digits(digits)) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Digits alone can still overflow: 4294967296 is out of range for 32 bits and gives none.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

bool identifier(std::string_view text) {
  if (text.empty() || !(is_ascii_letter(text.front()) || text.front() == '_')) return false;
  for (const char c : text.substr(1))
    if (!(is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// Splits into exactly three digit groups, then checks their values. Leading zeros of the year are
// cut down to its last digit at most: "0001444" reads as 1444, while "000" keeps "0" and is
// refused by the year range.
std::expected<GameDate, std::string> GameDate::parse(std::string_view text) {
  std::array<std::string_view, 3> parts;
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // The count is tested before the part is stored, so a fourth group is refused instead of
    // written past the array. A trailing dot leaves an empty part and fails as well.
    if (count == parts.size() || part.empty() || !kelm::util::is_ascii_digits(part))
      return std::unexpected("date must be a full date in YYYY.M.D format");
    parts[count++] = part;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (count != parts.size()) return std::unexpected("date must be a full date in YYYY.M.D format");

  // Leading zeros may make a year of any length; its value still has to fit 16 signed bits.
  const auto year = bounded_number(parts[0].substr(std::min(parts[0].find_first_not_of('0'), parts[0].size() - 1)),
                                   5, std::numeric_limits<std::int16_t>::max());
  const auto month = bounded_number(parts[1], 2, 12);
  const auto day = bounded_number(parts[2], 2, 31);
  // The zero test on the month must precede the table lookup, whose index is the month minus 1.
  if (!year || !month || *month == 0 || !day || *day == 0 || *day > kMonthLengths[*month - 1])
    return std::unexpected("invalid EU4 calendar date");
  // Years 10000 to 32767 get this message; larger ones have already failed above as invalid
  // calendar dates.
  if (*year < 1 || *year > 9999) return std::unexpected("date year must be in 1..=9999");
  return GameDate{static_cast<std::int16_t>(*year), static_cast<std::uint8_t>(*month), static_cast<std::uint8_t>(*day)};
}

// For 1444.11.11 plus 30 days the serial is 1444 * 365 + 304 + 10 + 30 = 527404. The remainder 344
// loses 304 up to the end of October and 30 for November, leaving 10, which is 1444.12.11.
std::expected<GameDate, std::string> GameDate::add_days(std::uint32_t days) const {
  // Computed in 64 bits, so even the largest 32-bit day count cannot wrap past the limit check.
  const std::uint64_t serial =
      static_cast<std::uint64_t>(year) * kDaysInYear + days_before_month(month) + (day - 1u) + days;
  if (serial > kLastSerialDay) return std::unexpected("date would exceed year 9999");
  std::uint64_t rest = serial % kDaysInYear;
  // The remainder is at most 364 and the month lengths add up to 365, so the loop stops by
  // December and never reads past the table.
  std::uint8_t m = 1;
  while (rest >= kMonthLengths[m - 1]) rest -= kMonthLengths[m++ - 1];
  return GameDate{static_cast<std::int16_t>(serial / kDaysInYear), m, static_cast<std::uint8_t>(rest + 1)};
}

std::string GameDate::display() const { return fmt::format("{}.{}.{}", year, month, day); }

std::expected<Tag, std::string> Tag::parse(std::string_view text) {
  // The length is tested first, which makes the three index accesses valid.
  if (text.size() != 3 || !(text[0] >= 'A' && text[0] <= 'Z') || !is_upper_or_digit(text[1]) ||
      !is_upper_or_digit(text[2]))
    return std::unexpected("tag must be three uppercase ASCII letters/digits, starting with a letter");
  return Tag(std::string(text));
}

std::expected<EventId, std::string> EventId::parse(std::string_view text) {
  const auto valid = [text] {
    if (text.size() > kMaxEventIdBytes) return false;
    if (unsigned_decimal(text)) return true;
    // Splits at the first dot, so "a.1.2" fails: its suffix "1.2" is not all digits. The numeric
    // part must fit 32 bits in both forms.
    const std::size_t dot = text.find('.');
    return dot != std::string_view::npos && identifier(text.substr(0, dot)) &&
           unsigned_decimal(text.substr(dot + 1)).has_value();
  };
  if (!valid())
    return std::unexpected(
        fmt::format("invalid event ID {}; expected numeric or namespace.numeric", kelm::util::debug_quoted(text)));
  return EventId(std::string(text));
}

}  // namespace kelm_annotation::value
