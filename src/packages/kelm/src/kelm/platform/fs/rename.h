#pragma once
// Renames with explicit replacement semantics. All three are single atomic steps on one
// file system; none copies across file systems (EXDEV is returned as is).

#include <expected>
#include <filesystem>

#include "kelm/platform/fs/error.h"

namespace kelm::platform::fs {

// Moves `from` to `to`, replacing a file (or an empty directory) at `to`.
std::expected<void, FsError> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves `from` to `to` only when nothing exists at `to` (EEXIST otherwise). Where the file
// system lacks the no-replace flag, files fall back to link + unlink (also atomic on the
// name); directories then fail with an `unsupported()` error.
std::expected<void, FsError> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Swaps two existing paths (files or directories) in one step. A file system that cannot
// do it gives an error whose `unsupported()` is true and whose text says so.
std::expected<void, FsError> exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace kelm::platform::fs
