#pragma once
// Canonical paths (every link resolved, no "." or "..") and the component-wise test of one
// canonical path lying inside another: how a location is judged against a root it must
// stay in or out of.

#include <expected>
#include <filesystem>

#include "kelm/platform/fs/error.h"

namespace kelm::platform::fs {

// The path with every link resolved; the path must exist.
std::expected<std::filesystem::path, FsError> canonical_path(const std::filesystem::path& path);

// True when `root`'s components are the leading components of `path` ("/a/bc" is not inside
// "/a/b"; a path is inside itself). Purely lexical: pass canonical paths.
// A comparable canonical form of a path that need not exist yet: the longest existing prefix
// is resolved by the system, the missing rest appended lexically ("." skipped, ".." dropping
// the component before it). An empty path fails with EINVAL.
std::expected<std::filesystem::path, FsError> canonicalize_existing_prefix(const std::filesystem::path& path);

bool path_within(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace kelm::platform::fs
