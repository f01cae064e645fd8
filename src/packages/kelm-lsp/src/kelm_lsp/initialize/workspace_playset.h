#pragma once
// The playset of an editor's workspace folder, found as `kelm check <folder>` finds it
// (kelm/input/resolve/folder_dependencies.h): the folder is one mod over the configured game,
// after the dependencies that its `kelm.toml` lists, else those its descriptor names; a
// `kelm.toml` that lists mods without the folder gives a playset whose mods are all the modder's.

#include "kelm/input/config/config.h"
#include "kelm_lsp/server/server_state.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelm_lsp {

struct MissingDependency {
  std::filesystem::path folder;  // the mod folder that depends on it
  std::string name;
  std::optional<std::filesystem::path> listed_in;  // the folder's kelm.toml, when that lists it
  friend bool operator==(const MissingDependency&, const MissingDependency&) = default;
};

struct WorkspaceTargets {
  std::vector<ScanTarget> targets;
  std::vector<MissingDependency> missing;
  std::vector<std::string> problems;  // why a folder's kelm.toml was not read
};

// The game root first when one is configured (by the project file's `game_path`, else by the
// user configuration) and is a directory, then the mods, each dependency marked as such. A
// project file that cannot be read or resolved leaves the folder as one mod over the configured
// game, after the dependencies its descriptor names, and says why in `problems`.
WorkspaceTargets folder_playset_targets(const std::filesystem::path& folder, const kelm::input::config::Config& config);

// What the editor's user is told about a dependency of `folder` that could not be found.
std::string missing_dependency_message(const MissingDependency& dependency);

// Every workspace folder's playset, in folder order, without repeated paths.
WorkspaceTargets workspace_playset_targets(const std::vector<ScanTarget>& folders);

}  // namespace kelm_lsp
