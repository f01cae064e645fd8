#include "kelm_lsp/initialize/workspace_playset.h"

#include "kelm_lsp/initialize/scan_targets.h"
#include "kelm/input/base_game_data.h"
#include "kelm/input/config/config_loading.h"
#include "kelm/input/resolve/folder_dependencies.h"
#include "kelm/input/resolve/input_views.h"
#include "kelm/project/project.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <system_error>

namespace kelm_lsp {
namespace {

namespace input = kelm::input;

bool is_directory_path(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// A project's relative paths such as "." name the folder itself: targets compare by their
// lexical form, and documents are placed under the deepest of them.
std::filesystem::path tidy_target_path(const std::filesystem::path& path) {
  std::filesystem::path normal = path.lexically_normal();
  if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
  return normal;
}

std::vector<ScanTarget> resolved_project_targets(const std::filesystem::path& manifest, input::config::Config config) {
  input::request::InputRequest request(input::request::InputSource{input::request::InputSource::Project{manifest}},
                                       std::move(config));
  auto resolved = input::resolve::resolve_input_targets(request, true);
  if (!resolved) return {};
  std::vector<ScanTarget> targets;
  for (auto& target : *resolved)
    targets.push_back(ScanTarget{tidy_target_path(target.path), target.is_mod ? TargetRole::Mod : TargetRole::Game});
  return targets;
}

}  // namespace

WorkspaceTargets folder_playset_targets(const std::filesystem::path& folder, const input::config::Config& config) {
  input::config::Config amended = config;
  const std::filesystem::path manifest = folder / "kelm.toml";
  std::error_code ec;
  if (std::filesystem::is_regular_file(manifest, ec)) {
    if (auto project = kelm::project::Project::load_from_path(manifest); project && project->project) {
      const auto& table = *project->project;
      if (!table.mods.empty() || !table.imports.empty()) {
        auto targets = resolved_project_targets(manifest, config);
        if (!targets.empty()) return {std::move(targets), {}};
      }
      if (table.game_path)
        amended.game_path["eu4"] = table.game_path->is_absolute() ? *table.game_path : folder / *table.game_path;
    }
  }
  WorkspaceTargets out;
  if (auto game = input::default_base_game_data().resolve_game_root(amended); game && is_directory_path(*game))
    out.targets.push_back(ScanTarget{tidy_target_path(*game), TargetRole::Game});
  auto dependencies = input::resolve::folder_dependencies(folder, amended);
  for (const auto& dependency : dependencies.found)
    out.targets.push_back(ScanTarget{tidy_target_path(dependency.root), TargetRole::Mod, true});
  out.targets.push_back(ScanTarget{folder, TargetRole::Mod});
  for (std::string& name : dependencies.missing) out.missing.push_back(MissingDependency{folder, std::move(name)});
  return out;
}

std::string missing_dependency_message(const MissingDependency& dependency) {
  return fmt::format(
      "kelm lsp: {} depends on the mod \"{}\", which is neither in the game's user mod folder nor in the Steam "
      "Workshop, so what it defines is unknown: names, tags, scopes and localisation keys it may define are not "
      "reported. Add it to a kelm.toml in the folder ([[project.mods]] with its path), or tell kelm where it is "
      "installed with `kelm config set paradox-data-path <dir>` or `kelm config set steam-path <dir>`.",
      dependency.folder.string(), dependency.name);
}

WorkspaceTargets workspace_playset_targets(const std::vector<ScanTarget>& folders) {
  if (folders.empty()) return {};
  auto loaded = input::config::load_config_read_only();
  const input::config::Config config = loaded ? std::move(*loaded) : input::config::Config{};
  WorkspaceTargets out;
  for (const ScanTarget& folder : folders) {
    auto found = folder_playset_targets(folder.path, config);
    std::ranges::move(found.targets, std::back_inserter(out.targets));
    std::ranges::move(found.missing, std::back_inserter(out.missing));
  }
  // A mod that one folder loads as a dependency and another opens as its own is the modder's.
  for (ScanTarget& target : out.targets)
    if (target.dependency)
      target.dependency = std::ranges::none_of(out.targets, [&](const ScanTarget& other) {
        return other.path == target.path && !other.dependency;
      });
  out.targets = without_duplicate_paths(std::move(out.targets));
  return out;
}

}  // namespace kelm_lsp
