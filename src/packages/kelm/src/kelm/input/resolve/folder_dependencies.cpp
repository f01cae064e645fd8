#include "kelm/input/resolve/folder_dependencies.h"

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

namespace kelm::input::resolve {
namespace {

namespace fs = std::filesystem;
struct Installation {
  fs::path root;
  fs::path found_by;
};
using Installed = std::map<std::string, Installation, std::less<>>;  // by descriptor name

std::string name_of(std::string_view text) { return std::string(kelm::util::trim_unicode_white_space(text)); }

std::vector<fs::path> data_dirs(const config::Config& config) {
  std::vector<fs::path> dirs;
  if (config.paradox_data_path) {
    dirs.push_back(*config.paradox_data_path);
    if (config.paradox_data_path->filename() != "Europa Universalis IV")
      dirs.push_back(*config.paradox_data_path / "Europa Universalis IV");
  } else if (auto user = platform::dirs::eu4_user_dir()) {
    dirs.push_back(std::move(*user));
  }
  return dirs;
}

std::vector<fs::path> entries_of(const fs::path& directory) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  std::ranges::sort(entries);
  return entries;
}

// The launcher's descriptors in each user data folder's `mod/`, by the directory their `path`
// names.
void add_launcher_mods(Installed& installed, const config::Config& config) {
  for (const fs::path& dir : data_dirs(config))
    for (const fs::path& entry : entries_of(dir / "mod")) {
      if (entry.extension() != ".mod") continue;
      const auto descriptor = playset::descriptor::load_launcher_descriptor(entry);
      if (!descriptor || !descriptor->path || name_of(descriptor->name).empty()) continue;
      if (auto root = launcher_path_directory(dir, *descriptor->path))
        installed.try_emplace(name_of(descriptor->name), Installation{std::move(*root), entry});
    }
}

// The Workshop items of every Steam library, by their own descriptor.mod.
void add_workshop_mods(Installed& installed, const config::Config& config) {
  const auto steam = config.steam_root_path ? config.steam_root_path : playset::steam::find_steam_root_path();
  if (!steam) return;
  for (const fs::path& library : playset::steam::steam_library_paths(*steam))
    for (const fs::path& item : entries_of(library / "steamapps" / "workshop" / "content" /
                                           std::to_string(game::eu4::base::snapshot::kSteamAppId))) {
      const fs::path descriptor_path = item / "descriptor.mod";
      const auto descriptor = playset::descriptor::load_descriptor(descriptor_path);
      if (descriptor && !name_of(descriptor->name).empty())
        installed.try_emplace(name_of(descriptor->name), Installation{item, descriptor_path});
    }
}

std::vector<std::string> dependencies_of(const fs::path& root) {
  const auto descriptor = playset::descriptor::load_descriptor(root / "descriptor.mod");
  if (!descriptor) return {};
  std::vector<std::string> names;
  for (const std::string& name : descriptor->dependencies)
    if (auto trimmed = name_of(name); !trimmed.empty()) names.push_back(std::move(trimmed));
  return names;
}

class DependencyWalk {
 public:
  DependencyWalk(const fs::path& folder, const config::Config& config) : folder_(folder) {
    add_launcher_mods(installed_, config);
    add_workshop_mods(installed_, config);
  }

  void visit(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      if (!seen_.insert(name).second) continue;
      const auto found = installed_.find(name);
      if (found == installed_.end()) {
        out.missing.push_back(name);
        continue;
      }
      const Installation& installation = found->second;
      if (installation.root == folder_) continue;
      visit(dependencies_of(installation.root));
      const auto same_root = [&](const FoundDependency& d) { return d.root == installation.root; };
      if (std::ranges::none_of(out.found, same_root))
        out.found.push_back(FoundDependency{name, installation.root, installation.found_by});
    }
  }

  FolderDependencies out;

 private:
  fs::path folder_;
  Installed installed_;
  std::set<std::string, std::less<>> seen_;
};

}  // namespace

FolderDependencies folder_dependencies(const fs::path& folder, const config::Config& config) {
  const auto names = dependencies_of(folder);
  if (names.empty()) return {};
  DependencyWalk walk(folder, config);
  walk.visit(names);
  return std::move(walk.out);
}

std::string found_dependency_text(const FoundDependency& dependency) {
  return fmt::format("dependency `{}` loaded from {} (found by {})", dependency.name, dependency.root.string(),
                     dependency.found_by.string());
}

}  // namespace kelm::input::resolve
