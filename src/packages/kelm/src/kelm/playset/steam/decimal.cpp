#include "kelm/playset/steam/decimal.h"

namespace kelm::playset::steam::detail {

std::expected<std::uint64_t, std::string> parse_decimal_up_to(std::string_view text, std::uint64_t max) {
  if (text.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::unexpected(std::string("invalid digit found in string"));
  // Digit by digit, so an overflow is reported where it happens even if a bad character
  // follows, and a bad character where it comes first.
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::unexpected(std::string("invalid digit found in string"));
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (value > (max - d) / 10) return std::unexpected(std::string("number too large to fit in target type"));
    value = value * 10 + d;
  }
  return value;
}

}  // namespace kelm::playset::steam::detail
