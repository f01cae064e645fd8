/*
 * Turns stat results into comparable FileIdentity values and reads or sets file times. Both
 * file_identity overloads fill a struct stat, one from a path and the other from an open
 * descriptor, and convert it through from_stat, so their results compare field by field.
 * names_open_file skips that conversion and looks at device and inode alone, so an edit in place
 * still counts as the same file.
 */
#include "kelm/platform/fs/identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>

namespace kelm::platform::fs {
namespace {

FileIdentity from_stat(const struct stat& st) {
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  // st_size is signed, so a negative value becomes 0 instead of wrapping to a huge unsigned size.
  id.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  id.changed = {static_cast<std::int64_t>(st.st_ctim.tv_sec), static_cast<std::uint32_t>(st.st_ctim.tv_nsec)};
  id.modified = {static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
  // Devices, FIFOs and sockets match none of these tests and keep the default kind Other.
  if (S_ISREG(st.st_mode)) id.kind = FileKind::Regular;
  else if (S_ISDIR(st.st_mode)) id.kind = FileKind::Directory;
  else if (S_ISLNK(st.st_mode)) id.kind = FileKind::Symlink;
  return id;
}

}  // namespace

std::expected<FileIdentity, FsError> file_identity(const std::filesystem::path& path, FollowLinks follow) {
  struct stat st{};
  const int rc = follow == FollowLinks::Yes ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return std::unexpected(fs_error(FsOp::Stat, path, errno));
  return from_stat(st);
}

std::expected<FileIdentity, FsError> file_identity(int fd, const std::filesystem::path& path_for_errors) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(fs_error(FsOp::Stat, path_for_errors, errno));
  return from_stat(st);
}

bool names_open_file(const std::filesystem::path& path, int fd) {
  struct stat named {};
  struct stat held {};
  return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &held) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

std::expected<void, FsError> set_modified(const std::filesystem::path& path, FileTime time) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(time.seconds);
  times[0].tv_nsec = static_cast<long>(time.nanoseconds);
  // The access time gets the same value as the modification time, because utimensat takes both;
  // flags of 0 make it follow a final link.
  times[1] = times[0];
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    return std::unexpected(fs_error(FsOp::SetTimes, path, errno));
  return {};
}

FileTime now_file_time() {
  struct timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return {static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

}  // namespace kelm::platform::fs
