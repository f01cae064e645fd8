#pragma once
// Reading an installed artifact back from the store, file by file, refusing anything another
// process could have slipped in: links, and files that resolve outside the artifact.

#include <expected>
#include <filesystem>
#include <vector>

#include "kelm/platform/fs/io_error.h"
#include "kelm/plugin/store/validate.h"

namespace kelm::plugin::deployment {

// Appends every file below `dir` to `files` in listing order, directories walked in turn, each
// with its path relative to `root` (the canonical artifact directory, "/" separators) and its
// bytes. Fails with "package file escapes the installed artifact", "package links are not
// supported", "package entry must be an ordinary file" or the system's error.
std::expected<void, platform::fs::IoError> collect_package_files(const std::filesystem::path& root,
                                                                 const std::filesystem::path& dir,
                                                                 std::vector<store::PackageFile>& files);

}  // namespace kelm::plugin::deployment
