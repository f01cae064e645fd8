#pragma once
// The playset of an editor's workspace folder, found as `kelm check <folder>` finds it: a
// `kelm.toml` at the folder's root that lists mods (or imports playsets) gives the playset,
// else the folder is one mod over the configured game, after the mods its descriptor names as
// dependencies.

#include "kelm/input/config/config.h"
#include "kelm_lsp/server/server_state.h"

#include <filesystem>
#include <vector>

namespace kelm_lsp {

struct MissingDependency {
  std::filesystem::path folder;  // the mod folder whose descriptor names it
  std::string name;
  friend bool operator==(const MissingDependency&, const MissingDependency&) = default;
};

struct WorkspaceTargets {
  std::vector<ScanTarget> targets;
  std::vector<MissingDependency> missing;
};

// The game root first when one is configured (by the project file's `game_path`, else by the
// user configuration) and is a directory, then the mods. A project file that cannot be read or
// resolved leaves the folder as one mod over the configured game, with its dependencies before
// it, marked as dependencies (kelm/input/resolve/folder_dependencies.h).
WorkspaceTargets folder_playset_targets(const std::filesystem::path& folder, const kelm::input::config::Config& config);

// What the editor's user is told about a dependency of `folder` that could not be found.
std::string missing_dependency_message(const MissingDependency& dependency);

// Every workspace folder's playset, in folder order, without repeated paths.
WorkspaceTargets workspace_playset_targets(const std::vector<ScanTarget>& folders);

}  // namespace kelm_lsp
