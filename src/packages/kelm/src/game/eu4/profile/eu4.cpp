#include "game/eu4/profile/eu4.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace kelm::game::eu4::profile {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool is_unicode_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Length of the white-space character at the front (or back) of `s`, 0 when there is none.
// Only well-formed sequences count; anything else stops the trim.
std::size_t leading_space_len(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return is_unicode_white_space(b0) ? 1 : 0;
  if (b0 == 0xC2 && s.size() >= 2) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    return (b1 & 0xC0) == 0x80 && is_unicode_white_space(b1) ? 2 : 0;
  }
  if ((b0 == 0xE1 || b0 == 0xE2 || b0 == 0xE3) && s.size() >= 3) {
    const std::uint32_t cp = ((b0 & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    return (static_cast<unsigned char>(s[1]) & 0xC0) == 0x80 && (static_cast<unsigned char>(s[2]) & 0xC0) == 0x80 &&
                   is_unicode_white_space(cp)
               ? 3
               : 0;
  }
  return 0;
}

std::size_t trailing_space_len(std::string_view s) {
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    const std::string_view tail = s.substr(s.size() - n);
    if (leading_space_len(tail) == n) return n;
  }
  return 0;
}

std::string_view trim_unicode_space(std::string_view s) {
  while (const std::size_t n = leading_space_len(s)) s.remove_prefix(n);
  while (const std::size_t n = trailing_space_len(s)) s.remove_suffix(n);
  return s;
}

}  // namespace

bool is_content_root_name(std::string_view name) {
  return std::ranges::any_of(kContentRoots, [&](std::string_view root) { return equals_ignore_ascii_case(root, name); });
}

bool Eu4::from_key(std::string_view key) {
  const std::string_view trimmed = trim_unicode_space(key);
  if (trimmed.empty()) return false;
  std::string lowered(trimmed);
  std::ranges::transform(lowered, lowered.begin(), ascii_lower);
  return std::ranges::find(kGameKeys, lowered) != kGameKeys.end();
}

bool Eu4::is_loadable_content_path(std::string_view game_path) {
  const std::size_t slash = game_path.find('/');
  if (slash == std::string_view::npos) return false;
  return is_content_root_name(game_path.substr(0, slash));
}

}  // namespace kelm::game::eu4::profile
