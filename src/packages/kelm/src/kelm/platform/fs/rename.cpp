/*
 * Turns three kinds of rename into system calls and converts a failure's `errno` into an `FsError`
 * naming the operation and its paths. Plain replacement uses `rename`; the other two pass a flag
 * to `renameat2`, and only the no-replace form has a second route when that flag is refused.
 */
#include "kelm/platform/fs/rename.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace kelm::platform::fs {
namespace {

// Gives 0, or -1 with `errno` set, like a libc wrapper. `AT_FDCWD` resolves relative paths against
// the working directory.
int do_renameat2(const std::filesystem::path& from, const std::filesystem::path& to, unsigned flags) {
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags));
}

bool flag_unsupported(int e) { return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP; }

}  // namespace

std::expected<void, FsError> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(fs_error(FsOp::Rename, from, to, errno));
  return {};
}

std::expected<void, FsError> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (do_renameat2(from, to, RENAME_NOREPLACE) == 0) return {};
  // Saved at once, since the `lstat` below may overwrite `errno`.
  const int e = errno;
  if (!flag_unsupported(e)) return std::unexpected(fs_error(FsOp::RenameNoReplace, from, to, e));
  // EINVAL is also what moving a directory into itself gives: only fall back for files.
  struct stat st{};
  // `lstat` does not follow links, so a symlink to a directory still counts as a file here.
  if (::lstat(from.c_str(), &st) != 0) return std::unexpected(fs_error(FsOp::RenameNoReplace, from, to, errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(fs_error(FsOp::RenameNoReplace, from, to, e));
  // `link` fails with EEXIST when `to` exists, which keeps the no-replace promise without a
  // separate check.
  if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(fs_error(FsOp::RenameNoReplace, from, to, errno));
  if (::unlink(from.c_str()) != 0) return std::unexpected(fs_error(FsOp::Remove, from, errno));
  return {};
}

std::expected<void, FsError> exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (do_renameat2(a, b, RENAME_EXCHANGE) == 0) return {};
  return std::unexpected(fs_error(FsOp::Exchange, a, b, errno));
}

}  // namespace kelm::platform::fs
