#pragma once
// What identifies a file's current content cheaply: device, inode, size and the change and
// modification times, for detecting that a file was replaced or edited between two looks.

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>

#include "kelm/platform/fs/error.h"

namespace kelm::platform::fs {

struct FileTime {
  std::int64_t seconds = 0;  // since the UNIX epoch
  std::uint32_t nanoseconds = 0;
  auto operator<=>(const FileTime&) const = default;
};

enum class FileKind { Regular, Directory, Symlink, Other };

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  FileTime changed;   // status change (ctime)
  FileTime modified;  // content modification (mtime)
  FileKind kind = FileKind::Other;
  bool operator==(const FileIdentity&) const = default;
};

enum class FollowLinks { Yes, No };

std::expected<FileIdentity, FsError> file_identity(const std::filesystem::path& path,
                                                   FollowLinks follow = FollowLinks::Yes);
std::expected<FileIdentity, FsError> file_identity(int fd, const std::filesystem::path& path_for_errors);

// True while `path` (not followed through a link) still names the file open as `fd`: a file or
// directory held open or locked may have been removed or replaced under its name since.
// Only lstat and fstat, so it may be called while the process is being ended.
bool names_open_file(const std::filesystem::path& path, int fd);

// Sets a file's modification time (its access time too), e.g. to mark a cache entry used.
std::expected<void, FsError> set_modified(const std::filesystem::path& path, FileTime time);
FileTime now_file_time();

}  // namespace kelm::platform::fs
