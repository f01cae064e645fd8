#pragma once
// The mods that a mod folder checked or edited alone depends on: the names in its
// descriptor.mod's `dependencies`, found by descriptor name where the launcher keeps mods (the
// game's user `mod/` folder, configured or the platform's) and in the Steam Workshop (the
// configured Steam, else the installed one), with their own dependencies, so that each loads
// before the mods that need it. `kelm check <folder>` and the language server read a folder
// through this one walk, so both see the same playset.

#include "kelm/input/config/config.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kelm::input::resolve {

struct FoundDependency {
  std::string name;  // the descriptor name the dependent mod gave
  std::filesystem::path root;
  std::filesystem::path found_by;  // the launcher's `.mod` file, or the Workshop item's descriptor.mod
};

struct FolderDependencies {
  std::vector<FoundDependency> found;  // load order: every mod after the mods it needs
  std::vector<std::string> missing;    // the names not found, in the order met
};

FolderDependencies folder_dependencies(const std::filesystem::path& folder, const config::Config& config);

// "dependency `{name}` loaded from {root} (found by {found_by})": where a check took it from.
std::string found_dependency_text(const FoundDependency& dependency);

}  // namespace kelm::input::resolve
