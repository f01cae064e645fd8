#include "game/eu4/profile/eu4.h"
#include "util/utf8_text.h"

#include <algorithm>
#include <string>

namespace kelm::game::eu4::profile {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace

bool is_content_root_name(std::string_view name) {
  return std::ranges::any_of(kContentRoots, [&](std::string_view root) { return equals_ignore_ascii_case(root, name); });
}

bool Eu4::from_key(std::string_view key) {
  const std::string_view trimmed = util::trim_unicode_white_space(key);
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
