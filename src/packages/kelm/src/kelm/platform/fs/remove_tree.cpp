/*
 * Deletes trees by mutual recursion over directory descriptors. remove_tree opens the parent and
 * passes the last name to remove_tree_at, which unlinks it or, for a directory, opens it, empties
 * it through remove_contents_at and then removes it. One descriptor stays open per level of depth,
 * and the first error stops the walk with earlier removals already done.
 */
#include "kelm/platform/fs/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "kelm/platform/fs/file.h"

namespace kelm::platform::fs {
std::expected<std::vector<std::string>, FsError> directory_entry_names(int dir_fd, const std::filesystem::path& path) {
  // fdopendir takes over its descriptor, so it gets a duplicate; rewinding keeps a reused
  // handle listing from the start.
  const int copy = ::dup(dir_fd);
  if (copy < 0) return std::unexpected(fs_error(FsOp::Open, path, errno));
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    // Saved first, since close may overwrite errno.
    const int code = errno;
    ::close(copy);
    return std::unexpected(fs_error(FsOp::Open, path, code));
  }
  ::rewinddir(dir);
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure, so only an errno cleared before each call
  // tells them apart.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  const int code = errno;
  ::closedir(dir);
  if (code != 0) return std::unexpected(fs_error(FsOp::Read, path, code));
  return names;
}

std::expected<void, FsError> remove_contents_at(int dir_fd, const std::filesystem::path& path_for_errors) {
  auto names = directory_entry_names(dir_fd, path_for_errors);
  if (!names) return std::unexpected(names.error());
  // The names were all collected beforehand, so deleting entries cannot disturb the listing.
  for (const auto& name : *names) {
    if (auto removed = remove_tree_at(dir_fd, name, path_for_errors / name); !removed) return removed;
  }
  return {};
}

std::expected<void, FsError> remove_tree_at(int parent_fd, std::string_view name,
                                            const std::filesystem::path& path_for_errors) {
  const std::string entry(name);
  // Unlinking first removes files and links alike; only a directory refuses (EISDIR on Linux).
  if (::unlinkat(parent_fd, entry.c_str(), 0) == 0) return {};
  if (errno == ENOENT) return {};
  // POSIX lets unlink refuse a directory with EPERM, which can also mean a plain lack of
  // permission; in that case O_DIRECTORY below makes the open fail for anything that is not a
  // directory.
  if (errno != EISDIR && errno != EPERM) return std::unexpected(fs_error(FsOp::Remove, path_for_errors, errno));
  UniqueFd child(::openat(parent_fd, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!child.valid()) {
    if (errno == ENOENT) return {};
    return std::unexpected(fs_error(FsOp::Open, path_for_errors, errno));
  }
  if (auto removed = remove_contents_at(child.get(), path_for_errors); !removed) return removed;
  // This fails if an entry was added after the listing, while a directory that someone else
  // already removed counts as success.
  if (::unlinkat(parent_fd, entry.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    return std::unexpected(fs_error(FsOp::Remove, path_for_errors, errno));
  }
  return {};
}

std::expected<void, FsError> remove_tree(const std::filesystem::path& path) {
  // A bare name such as "tree" has no parent path, so the current directory serves; "a/tree" opens
  // "a" and removes "tree" from it.
  const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd.valid()) {
    // With no parent directory there is nothing to remove, which matches how a missing entry is
    // treated.
    if (errno == ENOENT) return {};
    return std::unexpected(fs_error(FsOp::Open, parent, errno));
  }
  return remove_tree_at(parent_fd.get(), path.filename().string(), path);
}

}  // namespace kelm::platform::fs
