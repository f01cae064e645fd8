/*
 * Lists the directory tree under a root, limited to the given top-level names. The names are
 * compared without regard to ASCII case, and a top-level name that is not valid UTF-8 is left out.
 */
#include "game/eu4/profile/content_root_walk.h"

#include "game/eu4/profile/eu4.h"
#include "util/utf8_validate.h"

namespace kelm::game::eu4::profile {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool name_in(std::string_view name, std::span<const std::string_view> names) {
  for (const std::string_view candidate : names) {
    if (candidate.size() != name.size()) continue;
    bool equal = true;
    for (std::size_t i = 0; i < name.size() && equal; ++i) equal = ascii_lower(candidate[i]) == ascii_lower(name[i]);
    if (equal) return true;
  }
  return false;
}

}  // namespace

std::vector<WalkEntry> walk_content_roots(const std::filesystem::path& root,
                                          std::span<const std::string_view> root_names) {
  return walk_directory_tree(root, [&](const std::vector<std::string>& components, bool) {
    // Only the first component is tested; deeper paths pass because their top-level folder was
    // already judged. The list must not be empty, as front() needs an element.
    if (components.size() > 1) return true;
    return util::is_valid_utf8(components.front()) && name_in(components.front(), root_names);
  });
}

std::vector<WalkEntry> walk_content_roots(const std::filesystem::path& root) {
  return walk_content_roots(root, kContentRoots);
}

}  // namespace kelm::game::eu4::profile
