/*
 * Parses decimal script text into integer thousandths, checking for overflow before each
 * multiplication, and uses the same parser to decide whether text may be shortened.
 */
#include "kelm/game/eu4/coercion/fixed_point.h"

#include <limits>

#include "kelm/util/ascii.h"

namespace kelm::game::eu4::coercion {

std::optional<std::int64_t> script_fixed_point(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  std::string_view rest = text;
  if (rest.front() == '+' || rest.front() == '-') {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  const std::size_t dot = rest.find('.');
  const std::string_view whole = rest.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  // One side of the dot may be empty, as in ".5" or "5.", but a lone sign or dot is no number.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (!util::is_ascii_digits(whole) || !util::is_ascii_digits(fraction)) return std::nullopt;

  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (char c : whole) {
    const int digit = c - '0';
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  std::int64_t thousandths = 0;
  static constexpr std::int64_t kScale[] = {100, 10, 1};
  for (std::size_t i = 0; i < fraction.size() && i < 3; ++i) thousandths += (fraction[i] - '0') * kScale[i];
  // Keeps the scaled sum in range: 9223372036854775.807 still fits, .808 does not. The magnitude
  // never exceeds the maximum, so the negation below cannot overflow.
  if (value > (kMax - thousandths) / 1000) return std::nullopt;
  value = value * 1000 + thousandths;
  return negative ? -value : value;
}

std::optional<std::string> drop_unread_fraction_digits(std::string_view text) {
  if (!script_fixed_point(text)) return std::nullopt;
  const std::size_t dot = text.find('.');
  // "1.2345" has 6 - 1 - 1 = 4 fraction digits, so the first 1 + 4 characters are kept: "1.234".
  if (dot == std::string_view::npos || text.size() - dot - 1 <= 3) return std::nullopt;
  return std::string(text.substr(0, dot + 4));
}

}  // namespace kelm::game::eu4::coercion
