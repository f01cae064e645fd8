#pragma once
// The playset of an editor's workspace folder, found as `kelm check <folder>` finds it: a
// `kelm.toml` at the folder's root that lists mods (or imports playsets) gives the playset,
// else the folder is one mod over the configured game.

#include "kelm/input/config/config.h"
#include "kelm_lsp/server/server_state.h"

#include <filesystem>
#include <vector>

namespace kelm_lsp {

// The game root first when one is configured (by the project file's `game_path`, else by the
// user configuration) and is a directory, then the mods. A project file that cannot be read or
// resolved leaves the folder as one mod over the configured game.
std::vector<ScanTarget> folder_playset_targets(const std::filesystem::path& folder,
                                               const kelm::input::config::Config& config);

// Every workspace folder's playset, in folder order, without repeated paths.
std::vector<ScanTarget> workspace_playset_targets(const std::vector<ScanTarget>& folders);

}  // namespace kelm_lsp
