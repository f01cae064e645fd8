#include <charconv>

#include "kelm/plugin/planner/plan.h"
#include "kelm/util/white_space.h"

namespace kelm::plugin::planner {
namespace {

std::optional<std::uint64_t> version_number(std::string_view piece) {
  piece = util::trim_unicode_white_space(piece);
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // Rejects digits with something after them, such as "3b", and numbers too large for 64 bits.
  if (ec != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<platform::semver::Version> parse_game_version(std::string_view text) {
  text = util::trim_unicode_white_space(text);
  while (text.starts_with('v') || text.starts_with('V')) text.remove_prefix(1);
  std::uint64_t parts[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = text.find('.');
    const auto number = version_number(text.substr(0, dot));
    // An empty piece fails too, so "1." is no version although "1" is.
    if (!number) return std::nullopt;
    parts[i] = *number;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  platform::semver::Version v;
  v.major = parts[0];
  v.minor = parts[1];
  v.patch = parts[2];
  return v;
}

}  // namespace kelm::plugin::planner
