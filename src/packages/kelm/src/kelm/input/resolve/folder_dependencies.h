#pragma once
// What a mod folder checked or edited alone reads besides itself. A `kelm.toml` at its root that
// lists the folder among its mods (`path = "."`) names the folder's dependencies: the other mods
// it lists, in the file's order. Without one, the names in the folder's descriptor.mod
// `dependencies` are found by descriptor name where the launcher keeps mods (the game's user
// `mod/` folder, configured or the platform's) and in the Steam Workshop (the configured Steam,
// else the installed one), with their own dependencies, so that each loads before the mods that
// need it. `kelm check <folder>` and the language server read a folder through this one
// function, so both see the same playset.

#include "kelm/input/config/config.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelm::input::resolve {

struct FoundDependency {
  std::string name;  // the descriptor name the dependent mod gave, or the listed mod's own name
  std::filesystem::path root;
  // The launcher's `.mod` file, the Workshop item's descriptor.mod, or the folder's kelm.toml.
  std::filesystem::path found_by;
  bool listed = false;        // listed in the folder's kelm.toml
  bool after_folder = false;  // listed after the folder there, so loaded after it
};

struct MissingDependency {
  std::string name;
  std::optional<std::filesystem::path> listed_in;  // the kelm.toml that lists it where nothing is
  friend bool operator==(const MissingDependency&, const MissingDependency&) = default;
};

struct FolderDependencies {
  config::Config config;  // the user configuration as the folder's kelm.toml amends it
  std::vector<FoundDependency> found;  // load order: every mod after the mods it needs
  std::vector<MissingDependency> missing;  // in the order met
  // The folder's kelm.toml when it is the input itself: it lists mods but not the folder (a
  // playset, read whole), or it cannot be read or resolved (`problem` says why). With a problem
  // `found` and `missing` are still the descriptor's, for a reader that only warns about it.
  std::optional<std::filesystem::path> playset;
  std::optional<std::string> problem;
};

FolderDependencies folder_dependencies(const std::filesystem::path& folder, const config::Config& config);

// A project's relative paths such as "." or "../parent" name directories beside the folder:
// "sub/." and "sub/../parent" are compared and labelled as "sub" and "parent".
std::filesystem::path tidy_directory_path(const std::filesystem::path& path);

// "dependency `{name}` loaded from {root} (found by {found_by})", or "(listed in {kelm.toml})":
// where a check took it from.
std::string found_dependency_text(const FoundDependency& dependency);

}  // namespace kelm::input::resolve
