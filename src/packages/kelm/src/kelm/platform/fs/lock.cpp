/*
 * Takes flock locks on files that are created on demand. Both ways of acquiring open a fresh
 * descriptor, lock it and move it into the returned FileLock, which then owns the lock; on failure
 * the local UniqueFd closes the descriptor again.
 */
#include "kelm/platform/fs/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace kelm::platform::fs {
namespace {

std::expected<UniqueFd, FsError> open_lock_file(const std::filesystem::path& path) {
  int fd;
  // Without O_TRUNC, a note that the current holder wrote into the file survives another process
  // opening it.
  do fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(fs_error(FsOp::Open, path, errno));
  return UniqueFd(fd);
}

int op_for(LockMode mode) { return mode == LockMode::Shared ? LOCK_SH : LOCK_EX; }

}  // namespace

std::expected<FileLock, FsError> FileLock::acquire(const std::filesystem::path& path, LockMode mode) {
  auto fd = open_lock_file(path);
  if (!fd) return std::unexpected(fd.error());
  int rc;
  // A signal can interrupt the wait, which is no failure, so the lock is simply requested again.
  do rc = ::flock(fd->get(), op_for(mode));
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return std::unexpected(fs_error(FsOp::Lock, path, errno));
  return FileLock(std::move(*fd), path, mode);
}

std::expected<std::optional<FileLock>, FsError> FileLock::try_acquire(const std::filesystem::path& path,
                                                                      LockMode mode) {
  auto fd = open_lock_file(path);
  if (!fd) return std::unexpected(fd.error());
  int rc;
  do rc = ::flock(fd->get(), op_for(mode) | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // With LOCK_NB a conflicting holder shows up as EWOULDBLOCK, reported as an empty optional and
    // not as an error.
    if (errno == EWOULDBLOCK) return std::optional<FileLock>{};
    return std::unexpected(fs_error(FsOp::Lock, path, errno));
  }
  return std::optional<FileLock>(FileLock(std::move(*fd), path, mode));
}

}  // namespace kelm::platform::fs
