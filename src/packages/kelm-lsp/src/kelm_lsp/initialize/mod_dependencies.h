#pragma once
// The mods that a mod folder opened alone depends on: the names in its descriptor.mod's
// `dependencies`, found by descriptor name where kelm finds playset mods (the game's user
// `mod/` folder and the Steam Workshop), with their own dependencies, so that each loads before
// the mods that need it.

#include "kelm/input/config/config.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kelm_lsp {

struct FolderDependencies {
  std::vector<std::filesystem::path> roots;  // load order: every mod after the mods it needs
  std::vector<std::string> missing;          // the names not found, in the order met
};

FolderDependencies folder_dependencies(const std::filesystem::path& folder, const kelm::input::config::Config& config);

// What the editor is told about a dependency of `folder` that could not be found.
std::string missing_dependency_message(const std::filesystem::path& folder, const std::string& name);

}  // namespace kelm_lsp
