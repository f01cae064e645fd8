#include "kelm/game/eu4/profile/eu4.h"
#include "kelm/util/ascii.h"
#include "kelm/util/white_space.h"

#include <algorithm>
#include <string>

namespace kelm::game::eu4::profile {

bool is_content_root_name(std::string_view name) {
  return std::ranges::any_of(kContentRoots, [&](std::string_view root) { return util::ascii_iequal(root, name); });
}

bool Eu4::from_key(std::string_view key) {
  const std::string_view trimmed = util::trim_unicode_white_space(key);
  if (trimmed.empty()) return false;
  return std::ranges::find(kGameKeys, util::ascii_lowercase(trimmed)) != kGameKeys.end();
}

bool Eu4::is_loadable_content_path(model::game_path::GamePath path) {
  // A path with an empty parent is a file directly in the root, such as descriptor.mod.
  if (path.parent().empty()) return false;
  const std::string_view text = path.as_str();
  return is_content_root_name(text.substr(0, text.find('/')));
}

}  // namespace kelm::game::eu4::profile
