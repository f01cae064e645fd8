/*
 * Decides whether a key names the game, whether a name is a content root, and whether a path lies
 * below such a root. Case is ignored for ASCII letters only; other bytes must match exactly.
 */
#include "game/eu4/profile/eu4.h"
#include "util/white_space.h"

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
  // This comparison is exact, so an entry of kGameKeys can match only if it is written in lower
  // case.
  return std::ranges::find(kGameKeys, lowered) != kGameKeys.end();
}

bool Eu4::is_loadable_content_path(model::game_path::GamePath path) {
  // A path with an empty parent is a file directly in the root, such as descriptor.mod.
  if (path.parent().empty()) return false;
  const std::string_view text = path.as_str();
  // For `Common/cultures/a.txt` the name tested is `Common`, whatever the rest of the path holds.
  return is_content_root_name(text.substr(0, text.find('/')));
}

}  // namespace kelm::game::eu4::profile
