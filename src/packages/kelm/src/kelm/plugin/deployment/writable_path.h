#pragma once
// The two rules for locations this program writes beside the game: never inside the game's
// installation, and a path's text as the host and the game are given it.

#include <expected>
#include <filesystem>
#include <string>

#include "kelm/platform/fs/io_error.h"

namespace kelm::plugin::deployment {

using platform::fs::IoError;

// Succeeds when `path` may be written: it holds no ".." component (checked before any file
// access) and its deepest existing ancestor, links resolved, lies outside the canonical game
// root. A location can so be approved before it is created, and a link into the game is
// refused like the game itself.
std::expected<void, IoError> ensure_outside_game(const std::filesystem::path& game_root,
                                                 const std::filesystem::path& path);

// The path's text without the Windows long-path prefixes \\?\ and \\?\UNC\ (the latter leaves
// \\server\share); fails with "runtime path is not Unicode" when the text is not UTF-8.
std::expected<std::string, IoError> path_text(const std::filesystem::path& path);

}  // namespace kelm::plugin::deployment
