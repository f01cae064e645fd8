/*
 * Parses Steam ids strictly, so that one number has one accepted text and the stored text and
 * value agree.
 */
#include "playset/steam/steam_id.h"

#include <fmt/format.h>

#include <charconv>

namespace kelm::playset::steam {

std::expected<SteamId, std::string> SteamId::from_str(std::string_view text) {
  // The integer parser's reasons, in the order it meets them.
  const auto invalid = [&](std::string_view reason) {
    return std::unexpected(fmt::format("invalid Steam 64-bit id {}: {}", text, reason));
  };
  std::string_view digits = text;
  // The plus is dropped only for parsing, so `+5` is reported as not canonical and not as a bad
  // digit.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return invalid(text.empty() ? "cannot parse integer from empty string" : "invalid digit found in string");
  for (const char c : digits)
    if (c < '0' || c > '9') return invalid("invalid digit found in string");
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) return invalid("number too large to fit in target type");
  // `007` parses to 7, which prints as `7` and differs from the text, so it is refused.
  if (fmt::format("{}", value) != text) {
    return std::unexpected(fmt::format("Steam 64-bit id {} is not canonical decimal", text));
  }
  return SteamId(std::string(text), value);
}

}  // namespace kelm::playset::steam
