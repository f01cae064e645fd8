#pragma once
// Unsigned decimal integers as Steam's files and ids write them: an optional "+" and one or
// more ASCII digits, nothing else. The failure reasons are the fixed texts every Steam
// message embeds.

#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>

namespace kelm::playset::steam {

namespace detail {
std::expected<std::uint64_t, std::string> parse_decimal_up_to(std::string_view text, std::uint64_t max);
}  // namespace detail

// The value, or one of "cannot parse integer from empty string", "invalid digit found in
// string", "number too large to fit in target type".
template <typename T>
std::expected<T, std::string> parse_unsigned_decimal(std::string_view text) {
  auto v = detail::parse_decimal_up_to(text, std::numeric_limits<T>::max());
  if (!v) return std::unexpected(std::move(v.error()));
  return static_cast<T>(*v);
}

}  // namespace kelm::playset::steam
