#pragma once
// A script file that several mods provide and that a family merges semantically needs the
// game's own version as the merge base. When the installed base snapshot lacks the path, the
// game installation must lack the file too: otherwise the snapshot is out of date and merging
// against a mod's copy would silently lose the game's content.

#include <expected>
#include <filesystem>
#include <set>
#include <string>

#include "kelm/input/resolve/input_inventory.h"
#include "kelm/input/resolve/input_resolve_error.h"

namespace kelm::input::inventory {

// The paths that need a semantic merge base the game does not have; an error naming the game
// file when the game has it after all, or when that cannot be told.
[[nodiscard]] std::expected<std::set<std::string>, resolve::InputResolveError> check_semantic_merge_bases(
    const resolve::InventoryDocuments& documents, const std::filesystem::path& game_root);

}  // namespace kelm::input::inventory
