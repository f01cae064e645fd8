/*
 * Deletes a tree depth first, working relative to open directory descriptors, so that a path
 * replaced during the removal cannot lead it elsewhere. Each level lists its names, empties and
 * removes the subdirectories and unlinks the rest.
 */
#include "kelm_runner/lib/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kelm/platform/fs/file.h"

namespace kelm_runner {
namespace {

using kelm::platform::fs::UniqueFd;

UniqueFd open_directory_at(int dir_fd, const char* name) {
  return UniqueFd(::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The names in the directory, read in full before anything is removed from it.
std::vector<std::string> entry_names_of(int dir_fd) {
  std::vector<std::string> names;
  // closedir also closes the descriptor it was given, so the listing gets a duplicate and the
  // caller's stays usable.
  const int listing_fd = ::dup(dir_fd);
  if (listing_fd < 0) return names;
  DIR* dir = ::fdopendir(listing_fd);
  if (dir == nullptr) {
    ::close(listing_fd);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

void empty_directory(int dir_fd) {
  for (const std::string& name : entry_names_of(dir_fd)) {
    struct stat st {};
    // Looks at the entry itself, so a link to a directory is not S_ISDIR and is merely unlinked
    // below.
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW: a directory swapped for a link since fstatat is not entered.
      if (const UniqueFd child = open_directory_at(dir_fd, name.c_str()); child.valid()) empty_directory(child.get());
      ::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(dir_fd, name.c_str(), 0);
    }
  }
}

}  // namespace

void remove_tree(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  // The same rule for the root: a link or plain file is unlinked and nothing is entered.
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  if (const UniqueFd dir = open_directory_at(AT_FDCWD, path.c_str()); dir.valid()) empty_directory(dir.get());
  ::rmdir(path.c_str());
}

}  // namespace kelm_runner
