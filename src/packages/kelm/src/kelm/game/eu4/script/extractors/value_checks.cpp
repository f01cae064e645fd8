/*
 * Checks numbers and dates by reading digits by hand, so signs, spaces and overflow are decided
 * here. Both public checks rest on the same 32-bit reader, and the date check applies it to each
 * part between dots.
 */
#include "kelm/game/eu4/script/extractors/value_checks.h"

#include <cstdint>
#include <optional>

namespace kelm::game::eu4::script::extractors {
namespace {

// An optional "+" and at least one ASCII digit, with a value of at most 32 bits.
std::optional<std::uint32_t> unsigned_32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after every digit keeps the 64-bit value from overflowing: "4294967295" passes and
    // "4294967296" gives none.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

bool parse_date(std::string_view text) {
  std::optional<std::uint32_t> parts[3];
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // A fourth part, as in "1444.11.11.1", must stop here, before it is written past the array's
    // end.
    if (count == 3) return false;
    parts[count] = unsigned_32(part);
    if (!parts[count]) return false;
    ++count;
    if (dot == std::string_view::npos) break;
    // After a trailing dot, start equals the text's length, so the next part is empty and is
    // refused.
    start = dot + 1;
  }
  if (count != 3) return false;
  const std::uint32_t month = *parts[1];
  const std::uint32_t day = *parts[2];
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool is_province_number(std::string_view text) {
  const auto value = unsigned_32(text);
  return value.has_value() && *value != 0;
}

}  // namespace kelm::game::eu4::script::extractors
