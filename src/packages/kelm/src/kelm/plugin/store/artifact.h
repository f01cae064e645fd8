#pragma once
// What the store reads back must be what it wrote: real directories (never links) that lie
// inside the store root once every link is resolved.

#include <expected>
#include <filesystem>
#include <string_view>

#include "kelm/platform/fs/identity.h"
#include "kelm/platform/fs/io_error.h"

namespace kelm::plugin::store {

using platform::fs::IoError;

// The metadata of `path` itself; a symbolic link fails with "installed artifact links are not
// supported".
std::expected<platform::fs::FileIdentity, IoError> artifact_metadata(const std::filesystem::path& path);

// The canonical form of `path` when it is a real directory inside `canonical_root`; otherwise
// "installed artifact links are not supported", "installed artifact is not a directory",
// "installed artifact escapes the store" or the error of the call that failed.
std::expected<std::filesystem::path, IoError> canonical_artifact_dir(const std::filesystem::path& path,
                                                                     const std::filesystem::path& canonical_root);

// Creates `root` with its parents, then the safe package path `relative` below it one component
// at a time, checking each with `canonical_artifact_dir`; returns the canonical result. An
// unsafe `relative` fails with the unsafe-path import text.
std::expected<std::filesystem::path, IoError> create_store_subdir(const std::filesystem::path& root,
                                                                  std::string_view relative);

// Creates `path` with its missing parents and returns its canonical form.
std::expected<std::filesystem::path, IoError> create_canonical_dirs(const std::filesystem::path& path);

// Creates one directory (mode 0777 before the umask); one that exists already is no error.
std::expected<void, IoError> create_dir_if_missing(const std::filesystem::path& path);

}  // namespace kelm::plugin::store
