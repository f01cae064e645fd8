/*
 * Finds the mods that a folder's descriptor.mod depends on and puts them in load order.
 * DependencyWalk first builds a map from descriptor name to mod root, from launcher descriptors
 * and then Workshop items, and then follows the names through it depth first. A name in the map
 * leads to that mod's own dependencies before the mod itself is listed; a name outside it is
 * reported as missing. The map is complete before the walk begins and does not change during it.
 */
#include "kelm_lsp/initialize/mod_dependencies.h"

#include "kelm/game/eu4/base/snapshot/game_root.h"
#include "kelm/input/resolve/resolve_mods.h"
#include "kelm/platform/dirs/dirs.h"
#include "kelm/playset/descriptor/load_descriptor.h"
#include "kelm/playset/steam/steam_install.h"
#include "kelm/util/white_space.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

namespace kelm_lsp {
namespace {

namespace fs = std::filesystem;
using Installed = std::map<std::string, fs::path, std::less<>>;  // descriptor name to mod root

// Used for the map's keys and for the dependency names alike, so stray white space on either side
// does not prevent a match.
std::string name_of(std::string_view text) { return std::string(kelm::util::trim_unicode_white_space(text)); }

// A configured path may be the game's user folder or its parent, so a path with another last name
// is tried both as it is and with the game's folder appended. The platform's own folder is asked
// for only when no path is configured.
std::vector<fs::path> data_dirs(const kelm::input::config::Config& config) {
  std::vector<fs::path> dirs;
  if (config.paradox_data_path) {
    dirs.push_back(*config.paradox_data_path);
    if (config.paradox_data_path->filename() != "Europa Universalis IV")
      dirs.push_back(*config.paradox_data_path / "Europa Universalis IV");
  } else if (auto user = kelm::platform::dirs::eu4_user_dir()) {
    dirs.push_back(std::move(*user));
  }
  return dirs;
}

// A folder that is absent or unreadable gives an empty list, not an exception. The sort matters
// because the first mod of a name wins, and directory order is unspecified.
std::vector<fs::path> entries_of(const fs::path& directory) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  std::ranges::sort(entries);
  return entries;
}

// The launcher's descriptors in each user data folder's `mod/`, by the directory their `path`
// names.
void add_launcher_mods(Installed& installed, const kelm::input::config::Config& config) {
  for (const fs::path& dir : data_dirs(config))
    for (const fs::path& entry : entries_of(dir / "mod")) {
      if (entry.extension() != ".mod") continue;
      const auto descriptor = kelm::playset::descriptor::load_launcher_descriptor(entry);
      if (!descriptor || !descriptor->path || name_of(descriptor->name).empty()) continue;
      // A path that leads to no directory adds nothing, which leaves the name free for a later
      // descriptor or a Workshop item.
      if (auto root = kelm::input::resolve::launcher_path_directory(dir, *descriptor->path))
        installed.try_emplace(name_of(descriptor->name), std::move(*root));
    }
}

// The Workshop items of every Steam library, by their own descriptor.mod.
void add_workshop_mods(Installed& installed, const kelm::input::config::Config& config) {
  // A configured Steam root replaces the search for one; with neither, the Workshop adds no mods.
  const auto steam = config.steam_root_path ? config.steam_root_path : kelm::playset::steam::find_steam_root_path();
  if (!steam) return;
  for (const fs::path& library : kelm::playset::steam::steam_library_paths(*steam))
    for (const fs::path& item : entries_of(library / "steamapps" / "workshop" / "content" /
                                           std::to_string(kelm::game::eu4::base::snapshot::kSteamAppId))) {
      const auto descriptor = kelm::playset::descriptor::load_descriptor(item / "descriptor.mod");
      if (descriptor && !name_of(descriptor->name).empty()) installed.try_emplace(name_of(descriptor->name), item);
    }
}

// A folder without a readable descriptor counts as having no dependencies, and blank names are
// dropped.
std::vector<std::string> dependencies_of(const fs::path& root) {
  const auto descriptor = kelm::playset::descriptor::load_descriptor(root / "descriptor.mod");
  if (!descriptor) return {};
  std::vector<std::string> names;
  for (const std::string& name : descriptor->dependencies)
    if (auto trimmed = name_of(name); !trimmed.empty()) names.push_back(std::move(trimmed));
  return names;
}

// Lists each mod after its dependencies. If the folder needs A and B, and A needs B, the visit to
// A goes into B first, so the roots are B, A, and the folder's own B is then skipped as seen.
class DependencyWalk {
 public:
  DependencyWalk(const fs::path& folder, const kelm::input::config::Config& config) : folder_(folder) {
    // Launcher mods go in first, and try_emplace keeps an existing entry, so they win over
    // Workshop items of the same name.
    add_launcher_mods(installed_, config);
    add_workshop_mods(installed_, config);
  }

  void visit(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      // The name is marked before its dependencies are visited, so two mods that need each other
      // do not recurse forever. It also keeps a missing name from being reported twice.
      if (!seen_.insert(name).second) continue;
      const auto found = installed_.find(name);
      if (found == installed_.end()) {
        out.missing.push_back(name);
        continue;
      }
      const fs::path& root = found->second;
      // The opened folder may itself be installed, and a dependency that leads back to it must not
      // list it among its own dependencies.
      if (root == folder_) continue;
      visit(dependencies_of(root));
      // Two different names can share one root, which `seen_` does not notice because it holds
      // names.
      if (std::ranges::find(out.roots, root) == out.roots.end()) out.roots.push_back(root);
    }
  }

  FolderDependencies out;

 private:
  fs::path folder_;
  Installed installed_;
  std::set<std::string, std::less<>> seen_;
};

}  // namespace

FolderDependencies folder_dependencies(const fs::path& folder, const kelm::input::config::Config& config) {
  const auto names = dependencies_of(folder);
  // Returns before the walk is built, so a folder without dependencies costs no scan of the mod
  // folders.
  if (names.empty()) return {};
  DependencyWalk walk(folder, config);
  walk.visit(names);
  return std::move(walk.out);
}

std::string missing_dependency_message(const fs::path& folder, const std::string& name) {
  return fmt::format(
      "kelm lsp: {} depends on the mod \"{}\", which is neither in the game's user mod folder nor in the Steam "
      "Workshop, so what it defines is unknown: names and localisation keys it may define are not reported. Add it "
      "to a kelm.toml in the folder ([[project.mods]] with its path), or tell kelm where it is installed with "
      "`kelm config set paradox-data-path <dir>` or `kelm config set steam-path <dir>`.",
      folder.string(), name);
}

}  // namespace kelm_lsp
