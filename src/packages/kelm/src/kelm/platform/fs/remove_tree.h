#pragma once
// Deleting a directory tree through an open directory handle: every entry is opened relative
// to its parent with O_NOFOLLOW, so a symbolic link inside is unlinked, never followed, and a
// directory swapped for a link between two steps is not entered.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/platform/fs/error.h"

namespace kelm::platform::fs {

// The names of the entries of the directory open at `dir_fd` ("." and ".." left out), in the
// order the system lists them.
std::expected<std::vector<std::string>, FsError> directory_entry_names(int dir_fd,
                                                                       const std::filesystem::path& path_for_errors);

// Removes every entry of the directory open at `dir_fd` (the directory itself stays);
// `path_for_errors` names it in errors.
std::expected<void, FsError> remove_contents_at(int dir_fd, const std::filesystem::path& path_for_errors);

// Removes the entry `name` of the directory open at `parent_fd`: a directory with everything
// below it, anything else (a link included) by unlinking it. A missing entry is no error.
std::expected<void, FsError> remove_tree_at(int parent_fd, std::string_view name,
                                            const std::filesystem::path& path_for_errors);

// remove_tree_at on the parent of `path`; the parent itself is opened with O_NOFOLLOW on its
// last component, so a final link is removed, not followed.
std::expected<void, FsError> remove_tree(const std::filesystem::path& path);

}  // namespace kelm::platform::fs
