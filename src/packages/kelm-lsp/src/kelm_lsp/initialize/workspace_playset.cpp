/*
 * Turns workspace folders into the ordered list of directories to scan. For each folder, a playset
 * found with its dependencies is resolved first; when that gives no targets, the list is put
 * together from the game root, the dependencies and the folder itself. The workspace pass reads
 * the user configuration once, joins the folders' results, settles which mods still count as
 * dependencies and only then drops repeated paths. Dependencies that were not found and problems
 * travel beside the targets.
 */
#include "kelm_lsp/initialize/workspace_playset.h"

#include "kelm_lsp/initialize/scan_targets.h"
#include "kelm/input/base_game_data.h"
#include "kelm/input/config/config_loading.h"
#include "kelm/input/resolve/folder_dependencies.h"
#include "kelm/input/resolve/input_views.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <system_error>

namespace kelm_lsp {
namespace {

namespace input = kelm::input;
using input::resolve::tidy_directory_path;

// The error-code overload does not throw for a path that cannot be examined; such a path counts as
// no directory.
bool is_directory_path(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// Takes the configuration by value because the request takes it over. A failed resolution gives an
// empty list, which the caller reads as a reason to build the list from the folder itself.
std::vector<ScanTarget> resolved_project_targets(const std::filesystem::path& manifest, input::config::Config config) {
  input::request::InputRequest request(input::request::InputSource{input::request::InputSource::Project{manifest}},
                                       std::move(config));
  auto resolved = input::resolve::resolve_input_targets(request, true);
  if (!resolved) return {};
  std::vector<ScanTarget> targets;
  for (auto& target : *resolved)
    targets.push_back(ScanTarget{tidy_directory_path(target.path), target.is_mod ? TargetRole::Mod : TargetRole::Game});
  return targets;
}

}  // namespace

WorkspaceTargets folder_playset_targets(const std::filesystem::path& folder, const input::config::Config& config) {
  auto dependencies = input::resolve::folder_dependencies(folder, config);
  WorkspaceTargets out;
  if (dependencies.playset && !dependencies.problem) {
    out.targets = resolved_project_targets(*dependencies.playset, config);
    if (!out.targets.empty()) return out;
  }
  if (dependencies.problem) out.problems.push_back(*dependencies.problem);
  // The configuration that came back with the dependencies is used here, not the `config`
  // parameter, so that a `game_path` in the project file counts.
  const auto game = input::default_base_game_data().resolve_game_root(dependencies.config);
  if (game && is_directory_path(*game))
    out.targets.push_back(ScanTarget{tidy_directory_path(*game), TargetRole::Game});
  // Called once on each side of the folder's own entry to keep the load order: with game G,
  // dependency A before folder F and dependency B after it, the targets are G, A, F, B.
  const auto add_dependencies = [&](bool after_folder) {
    for (const auto& dependency : dependencies.found)
      if (dependency.after_folder == after_folder)
        out.targets.push_back(ScanTarget{tidy_directory_path(dependency.root), TargetRole::Mod, true});
  };
  add_dependencies(false);
  out.targets.push_back(ScanTarget{folder, TargetRole::Mod});
  add_dependencies(true);
  for (auto& missing : dependencies.missing)
    out.missing.push_back(MissingDependency{folder, std::move(missing.name), std::move(missing.listed_in)});
  return out;
}

std::string missing_dependency_message(const MissingDependency& dependency) {
  if (dependency.listed_in)
    return fmt::format(
        "kelm lsp: {} lists the mod \"{}\", which is not found where it says, so what it defines is unknown: names, "
        "tags, scopes and localisation keys it may define are not reported. Correct its entry ([[project.mods]] with "
        "its path).",
        dependency.listed_in->string(), dependency.name);
  return fmt::format(
      "kelm lsp: {} depends on the mod \"{}\", which is neither in the game's user mod folder nor in the Steam "
      "Workshop, so what it defines is unknown: names, tags, scopes and localisation keys it may define are not "
      "reported. Add it to a kelm.toml in the folder ([[project.mods]] with its path, then one with path = \".\"), "
      "or tell kelm where it is installed with `kelm config set paradox-data-path <dir>` or `kelm config set "
      "steam-path <dir>`.",
      dependency.folder.string(), dependency.name);
}

WorkspaceTargets workspace_playset_targets(const std::vector<ScanTarget>& folders) {
  if (folders.empty()) return {};
  auto loaded = input::config::load_config_read_only();
  // A user configuration that fails to load is replaced by a default one, so the folders still get
  // their targets.
  const input::config::Config config = loaded ? std::move(*loaded) : input::config::Config{};
  WorkspaceTargets out;
  for (const ScanTarget& folder : folders) {
    auto found = folder_playset_targets(folder.path, config);
    std::ranges::move(found.targets, std::back_inserter(out.targets));
    std::ranges::move(found.missing, std::back_inserter(out.missing));
    std::ranges::move(found.problems, std::back_inserter(out.problems));
  }
  // A mod that one folder loads as a dependency and another opens as its own is the modder's.
  for (ScanTarget& target : out.targets)
    if (target.dependency)
      target.dependency = std::ranges::none_of(out.targets, [&](const ScanTarget& other) {
        // The target itself cannot match, as its own mark is still set. Clearing marks during the
        // loop changes no later result, because a mark is cleared only when an unmarked entry with
        // that path already exists.
        return other.path == target.path && !other.dependency;
      });
  // Has to follow the loop above: once the entries of a path agree on the mark, it no longer
  // matters which of them is kept.
  out.targets = without_duplicate_paths(std::move(out.targets));
  return out;
}

}  // namespace kelm_lsp
