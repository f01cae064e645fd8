#pragma once
// Copying a file as a copy-on-write clone where the file system shares extents, else as a
// plain byte copy.

#include <expected>
#include <filesystem>

#include "kelm/platform/fs/error.h"
#include "kelm/platform/fs/file.h"

namespace kelm::platform::fs {

enum class CopyMethod { Clone, Copy };

struct CloneOptions {
  bool replace = false;     // false: fail with EEXIST when `to` exists
  bool allow_copy = true;   // false: fail when the file system cannot clone
  Links source_links = Links::Follow;
};

// Copies the regular file `from` (links followed unless `source_links` says otherwise) to `to`
// with the source's permission bits. Says how it was done. On failure the (partial) target is
// removed.
std::expected<CopyMethod, FsError> clone_file(const std::filesystem::path& from, const std::filesystem::path& to,
                                              CloneOptions options = {});

}  // namespace kelm::platform::fs
