#include "game/eu4/profile/content_root_walk.h"

#include "game/eu4/profile/eu4.h"

namespace kelm::game::eu4::profile {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t need = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (b0 < 0x80) {
      ++i;
      continue;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      if (b0 == 0xE0) lower = 0xA0;
      if (b0 == 0xED) upper = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      if (b0 == 0xF0) lower = 0x90;
      if (b0 == 0xF4) upper = 0x8F;
    } else {
      return false;
    }
    if (i + need >= s.size()) return false;
    for (std::size_t k = 1; k <= need; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if (b < lower || b > upper) return false;
      lower = 0x80;
      upper = 0xBF;
    }
    i += need + 1;
  }
  return true;
}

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
    if (components.size() > 1) return true;
    return is_valid_utf8(components.front()) && name_in(components.front(), root_names);
  });
}

std::vector<WalkEntry> walk_content_roots(const std::filesystem::path& root) {
  return walk_content_roots(root, kContentRoots);
}

}  // namespace kelm::game::eu4::profile
