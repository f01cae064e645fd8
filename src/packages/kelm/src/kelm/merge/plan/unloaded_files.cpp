#include "kelm/merge/plan/unloaded_files.h"

#include <algorithm>
#include <array>
#include <string>

#include "kelm/util/ascii.h"

namespace kelm::merge::plan {
namespace {

constexpr std::array<std::string_view, 2> kLeftoverNames = {"thumbs.db", "desktop.ini"};
constexpr std::array<std::string_view, 9> kLeftoverExtensions = {"bak", "orig", "rej",  "swp", "tmp",
                                                                 "patch", "diff", "psd", "xcf"};

bool leftover_name(std::string_view name) {
  if (name.starts_with('.') || name.find('~') != std::string_view::npos) return true;
  const std::string lower = util::ascii_lowercase(name);
  if (std::ranges::find(kLeftoverNames, lower) != kLeftoverNames.end()) return true;
  const auto dot = lower.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string_view extension = std::string_view(lower).substr(dot + 1);
  return std::ranges::find(kLeftoverExtensions, extension) != kLeftoverExtensions.end();
}

}  // namespace

bool game_never_loads(std::string_view game_path) {
  while (!game_path.empty()) {
    const auto slash = game_path.find('/');
    const std::string_view component = game_path.substr(0, slash);
    if (component.starts_with('.')) return true;
    if (slash == std::string_view::npos) return leftover_name(component);
    game_path.remove_prefix(slash + 1);
  }
  return false;
}

}  // namespace kelm::merge::plan
