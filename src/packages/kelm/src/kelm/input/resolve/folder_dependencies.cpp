/*
 * Decides which other mods have to be loaded beside one mod folder. The folder's kelm.toml is
 * tried first: when it lists the folder, its other mods are the answer, and when it lists mods but
 * not the folder, the file itself is handed back as the input. In the remaining cases the
 * descriptor's dependency names are looked up in an index of installed mods, built from the
 * launcher's descriptors and then the Workshop items, and followed depth first. The configuration
 * is settled before the index is built, because it decides which directories are scanned.
 */
#include "kelm/input/resolve/folder_dependencies.h"

#include "kelm/game/eu4/base/snapshot/game_root.h"
#include "kelm/input/resolve/load_input_source.h"
#include "kelm/input/resolve/resolve_mods.h"
#include "kelm/platform/dirs/dirs.h"
#include "kelm/playset/descriptor/load_descriptor.h"
#include "kelm/playset/steam/steam_install.h"
#include "kelm/project/project.h"
#include "kelm/util/white_space.h"

#include <fmt/format.h>

#include <algorithm>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <system_error>

namespace kelm::input::resolve {
namespace {

namespace fs = std::filesystem;
// Where an indexed mod's files are, and the descriptor file that led there, which is kept so that
// messages can say how the mod was found.
struct Installation {
  fs::path root;
  fs::path found_by;
};
using Installed = std::map<std::string, Installation, std::less<>>;  // by descriptor name

// Both the index keys and the names looked up go through this trim, since the map compares exact
// text: a dependency " A " finds the mod named "A".
std::string name_of(std::string_view text) { return std::string(kelm::util::trim_unicode_white_space(text)); }

// Asks the file system instead of comparing text, so a symbolic link or another spelling of the
// folder still matches. A failed query, as for a path that does not exist, counts as a different
// directory.
bool same_directory(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// A configured path may be the game's own user folder or the folder above it, so both readings are
// returned: "/data" gives "/data" and "/data/Europa Universalis IV". The platform's folder is
// asked for only when nothing is configured.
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

// Directory iteration has no defined order, and the callers keep the first mod of a name, so
// sorting makes the winner among duplicates the same on every run. A directory that is missing or
// unreadable yields an empty list, not an error.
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
      // A launcher file that cannot be read, or has no path or a blank name, cannot be matched to
      // a dependency and is passed over without failing the scan.
      if (!descriptor || !descriptor->path || name_of(descriptor->name).empty()) continue;
      // The first mod indexed under a name stays, because try_emplace leaves an existing key
      // alone: an earlier data folder wins, then the file that sorts first.
      if (auto root = launcher_path_directory(dir, *descriptor->path))
        installed.try_emplace(name_of(descriptor->name), Installation{std::move(*root), entry});
    }
}

// The Workshop items of every Steam library, by their own descriptor.mod.
void add_workshop_mods(Installed& installed, const config::Config& config) {
  // A configured Steam root replaces detection; with neither there are simply no Workshop mods to
  // add.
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

// A descriptor that cannot be loaded means no dependencies, so the walk ends at that mod and the
// mod itself is still kept. Blank names are dropped here and therefore never show up as missing.
std::vector<std::string> dependencies_of(const fs::path& root) {
  const auto descriptor = playset::descriptor::load_descriptor(root / "descriptor.mod");
  if (!descriptor) return {};
  std::vector<std::string> names;
  for (const std::string& name : descriptor->dependencies)
    if (auto trimmed = name_of(name); !trimmed.empty()) names.push_back(std::move(trimmed));
  return names;
}

// Depth-first walk over dependency names that adds a mod after everything it needs. If the folder
// needs A and B, and A needs B, visiting A first visits B, so `found` becomes B, A, and the later
// B is skipped as already seen.
class DependencyWalk {
 public:
  // The launcher's mods go in first, so they win over a Workshop item of the same name.
  DependencyWalk(const fs::path& folder, const config::Config& config) : folder_(folder) {
    add_launcher_mods(installed_, config);
    add_workshop_mods(installed_, config);
  }

  void visit(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      // The name is marked before its dependencies are visited, which is what ends a cycle: with A
      // needing B and B needing A, the inner A is skipped and the result is B, A. It also keeps a
      // missing name from being reported twice.
      if (!seen_.insert(name).second) continue;
      const auto it = installed_.find(name);
      if (it == installed_.end()) {
        missing.push_back(name);
        continue;
      }
      const Installation& installation = it->second;
      // A dependency that leads back to the folder is neither found nor missing, as the folder is
      // what the caller already loads.
      if (installation.root == folder_) continue;
      visit(dependencies_of(installation.root));
      // Two different names can lead to one directory; it is loaded once, under the name that
      // reached it first.
      const auto same_root = [&](const FoundDependency& d) { return d.root == installation.root; };
      if (std::ranges::none_of(found, same_root))
        found.push_back(FoundDependency{name, installation.root, installation.found_by});
    }
  }

  std::vector<FoundDependency> found;  // load order: every mod after the mods it needs
  std::vector<std::string> missing;

 private:
  fs::path folder_;
  Installed installed_;
  std::set<std::string, std::less<>> seen_;
};

// The mods a kelm.toml lists, read as a playset; the descriptors are read for names only.
struct ListedMod {
  std::string name;
  std::optional<fs::path> root;  // an existing directory
};

// The amended configuration travels with the mods because the descriptor search may still need it
// when the list turns out to be empty.
struct ListedPlayset {
  config::Config config;
  std::vector<ListedMod> mods;  // load order
};

// The name the game knows it by, else its label in the project.
std::string listed_name(const ResolvedMod& mod) {
  if (mod.root)
    if (auto descriptor = playset::descriptor::load_descriptor(*mod.root / "descriptor.mod");
        descriptor && !name_of(descriptor->name).empty())
      return name_of(descriptor->name);
  return mod.steam_id_text;
}

// None when the file has no [project] table: it configures a merge, not a playset.
std::expected<std::optional<ListedPlayset>, std::string> read_listed_playset(const fs::path& manifest,
                                                                             const config::Config& config) {
  auto project = project::Project::load_from_path(manifest);
  if (!project) return std::unexpected(project.error().display());
  // An empty optional is a normal outcome here and differs from the error returns: the caller goes
  // on to the descriptor without recording a problem.
  if (!project->project) return std::nullopt;
  auto loaded = load_project_input(manifest, project->project, config);
  if (!loaded) return std::unexpected(loaded.error().display());
  auto mods = resolve_mods(loaded->root, loaded->config, loaded->playset);
  if (!mods) return std::unexpected(mods.error().display());
  ListedPlayset listed{std::move(loaded->config), {}};
  for (const ResolvedMod& mod : *mods) {
    std::optional<fs::path> root;
    // A root that is not an existing directory is dropped, which later turns the mod into a
    // missing dependency. Tidying matters because the roots are compared as text when duplicates
    // are removed.
    if (mod.root && is_existing_directory(*mod.root)) root = tidy_directory_path(*mod.root);
    listed.mods.push_back(ListedMod{listed_name(mod), std::move(root)});
  }
  return listed;
}

// The folder's place among the listed mods, when one of them is the folder.
std::optional<std::size_t> folder_position(const ListedPlayset& listed, const fs::path& folder) {
  for (std::size_t i = 0; i < listed.mods.size(); ++i)
    if (listed.mods[i].root && same_directory(*listed.mods[i].root, folder)) return i;
  return std::nullopt;
}

// Keeps the file's order and marks which side of the folder each mod is on. For the list A,
// folder, C the folder's index is 1, so A is loaded before it and C gets `after_folder`.
void add_listed_dependencies(FolderDependencies& out, const ListedPlayset& listed, std::size_t own,
                             const fs::path& manifest) {
  for (std::size_t i = 0; i < listed.mods.size(); ++i) {
    if (i == own) continue;
    const ListedMod& mod = listed.mods[i];
    if (!mod.root) {
      out.missing.push_back(MissingDependency{mod.name, manifest});
      continue;
    }
    const auto same_root = [&](const FoundDependency& d) { return d.root == *mod.root; };
    if (std::ranges::none_of(out.found, same_root))
      out.found.push_back(FoundDependency{mod.name, *mod.root, manifest, true, i > own});
  }
}

void add_descriptor_dependencies(FolderDependencies& out, const fs::path& folder) {
  const auto names = dependencies_of(folder);
  // Returning early spares a folder without dependencies the scan of the launcher and Steam
  // directories.
  if (names.empty()) return;
  // The walk uses `out.config`, not the caller's configuration, so paths set in the folder's
  // kelm.toml decide where mods are searched.
  DependencyWalk walk(folder, out.config);
  walk.visit(names);
  out.found = std::move(walk.found);
  for (std::string& name : walk.missing) out.missing.push_back(MissingDependency{std::move(name), std::nullopt});
}

}  // namespace

FolderDependencies folder_dependencies(const fs::path& folder, const config::Config& config) {
  FolderDependencies out{config, {}, {}, std::nullopt, std::nullopt};
  const fs::path manifest = folder / "kelm.toml";
  std::error_code ec;
  // The error-code overload turns a missing or inaccessible manifest into false instead of an
  // exception.
  if (fs::is_regular_file(manifest, ec)) {
    auto listed = read_listed_playset(manifest, config);
    // The problem is recorded but does not end the function: control falls through to the
    // descriptor search below, with the caller's configuration unchanged.
    if (!listed) {
      out.playset = manifest;
      out.problem = std::move(listed.error());
    } else if (*listed) {
      out.config = (*listed)->config;
      if (auto own = folder_position(**listed, folder)) {
        add_listed_dependencies(out, **listed, *own, manifest);
        return out;
      }
      // A non-empty list without the folder returns with `found` and `missing` empty. An empty
      // list names no playset, so the descriptor is used, under the amended configuration.
      if (!(*listed)->mods.empty()) {
        out.playset = manifest;
        return out;
      }
    }
  }
  add_descriptor_dependencies(out, folder);
  return out;
}

// Works on the text alone, so the path need not exist. Normalising "sub/." leaves "sub/", whose
// file name is empty, and taking the parent removes that slash. A bare root such as "/" has no
// relative part and is kept as it is.
fs::path tidy_directory_path(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
  return normal;
}

std::string found_dependency_text(const FoundDependency& dependency) {
  return fmt::format("dependency `{}` loaded from {} ({} {})", dependency.name, dependency.root.string(),
                     dependency.listed ? "listed in" : "found by", dependency.found_by.string());
}

}  // namespace kelm::input::resolve
