/*
 * Finds Steam, its library folders and an app's directory by querying the platform layer and
 * reshaping its answers. The root and library lookups drop the reason for a failure, while the app
 * lookup turns it into a message. The path helpers compare component text without consulting the
 * disk, so a link and its target count as different paths.
 */
#include "kelm/playset/steam/steam_install.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "kelm/platform/steam/steam.h"
#include "kelm/playset/steam/workshop_error.h"

namespace kelm::playset::steam {

namespace psteam = kelm::platform::steam;

bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto ai = a.begin(), bi = b.begin();
  // Iterating a path with a trailing separator ends in an empty component, so /a/b/ would differ
  // from /a/b if these were not skipped.
  const auto skip_empty = [](auto& it, const auto& end) {
    while (it != end && it->empty()) ++it;
  };
  while (true) {
    skip_empty(ai, a.end());
    skip_empty(bi, b.end());
    // Paths are equal only when both run out together: /a/b against /a/b/c stops here with "c"
    // left over and gives false.
    if (ai == a.end() || bi == b.end()) return ai == a.end() && bi == b.end();
    if (ai->native() != bi->native()) return false;
    ++ai;
    ++bi;
  }
}

std::vector<std::filesystem::path> with_root_deduplicated(std::vector<std::filesystem::path> paths,
                                                          const std::filesystem::path& extra) {
  paths.push_back(extra);
  std::vector<std::filesystem::path> out;
  out.reserve(paths.size());
  for (auto& p : paths) {
    // Each path is compared with those already kept, so order is preserved and the first spelling
    // wins: /a/, /b, /a becomes /a/, /b. The linear scan suits short lists.
    const bool seen = std::any_of(out.begin(), out.end(), [&](const auto& q) { return same_path_components(p, q); });
    if (!seen) out.push_back(std::move(p));
  }
  return out;
}

std::optional<std::filesystem::path> find_steam_root_path() {
  auto root = psteam::locate_steam();
  if (!root) return std::nullopt;
  return root->path();
}

std::vector<std::filesystem::path> steam_library_paths(const std::filesystem::path& steam_root) {
  std::vector<std::filesystem::path> libraries;
  if (auto root = psteam::SteamRoot::open(steam_root)) {
    if (auto listed = root->library_folders()) libraries = std::move(*listed);
  }
  return with_root_deduplicated(std::move(libraries), steam_root);
}

std::expected<SteamAppLocation, std::string> locate_steam_app_from_root(const std::filesystem::path& steam_root,
                                                                        std::uint32_t app_id) {
  auto root = psteam::SteamRoot::open(steam_root);
  if (!root) return std::unexpected(fmt::format("invalid Steam root {}: {}", path_text(steam_root), root.error().display()));
  auto app = root->find_app(app_id);
  if (!app) return std::unexpected(fmt::format("failed to inspect Steam app {}: {}", app_id, app.error().display()));
  // The outer result says whether the lookup worked, the inner optional whether the app was found,
  // so the two cases get different messages.
  if (!app->has_value()) return std::unexpected(fmt::format("Steam app {} is not installed", app_id));
  auto dir = (*app)->install_path();
  std::error_code ec;
  // The error_code overload returns false instead of throwing, so a directory that cannot be
  // examined is reported as missing too.
  if (!std::filesystem::is_directory(dir, ec))
    return std::unexpected(fmt::format("Steam app {} manifest points to missing directory {}", app_id, path_text(dir)));
  return SteamAppLocation{steam_root, (*app)->library, std::move(dir), app_id};
}

}  // namespace kelm::playset::steam
