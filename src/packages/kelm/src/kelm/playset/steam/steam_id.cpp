/*
 * Parses and prints Steam ids, storing the text and working out the number again on each request.
 * The canonical check in from_str is what lets as_u64 assert that its parse succeeds, and what
 * makes equal texts mean equal numbers.
 */
#include "kelm/playset/steam/steam_id.h"

#include <fmt/format.h>

#include <ostream>

#include "kelm/playset/steam/decimal.h"
#include "kelm/util/assert.h"

namespace kelm::playset::steam {

std::expected<SteamId, std::string> SteamId::from_str(std::string_view text) {
  auto value = parse_unsigned_decimal<std::uint64_t>(text);
  if (!value) return std::unexpected(fmt::format("invalid Steam 64-bit id {}: {}", text, value.error()));
  // Printing the value back catches spellings the decimal parser accepts: "+7" and "007" both
  // parse as 7 but print as "7", so they are refused.
  if (fmt::format("{}", *value) != text) return std::unexpected(fmt::format("Steam 64-bit id {} is not canonical decimal", text));
  return SteamId(std::string(text));
}

std::uint64_t SteamId::as_u64() const {
  auto value = parse_unsigned_decimal<std::uint64_t>(text_);
  KELM_ASSERT(value.has_value(), "SteamId construction guarantees a canonical u64");
  return *value;
}

std::string SteamId::debug() const { return fmt::format("SteamId(\"{}\")", text_); }

std::ostream& operator<<(std::ostream& os, const SteamId& id) { return os << id.as_str(); }

}  // namespace kelm::playset::steam
