/*
 * Copies one file, first by asking the file system to share its extents and then, if that fails
 * and the options allow it, by moving the bytes. The target is opened before either attempt, so
 * failures after that point go through one lambda that closes and unlinks it.
 */
#include "kelm/platform/fs/clone.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "kelm/platform/fs/file.h"

namespace kelm::platform::fs {
namespace {

// copy_file_range, then read/write where the kernel cannot do it (cross-device on older
// kernels, special file systems).
int copy_bytes(int in, int out, off_t size) {
  // Null offsets make copy_file_range use and advance the descriptors' own positions; `done`
  // counts what was moved, so a fallback can resume there.
  off_t done = 0;
  bool use_cfr = true;
  while (use_cfr && done < size) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(size - done), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM) {
        use_cfr = false;
        break;
      }
      return errno;
    }
    if (n == 0) break;  // the source shrank; the loop below finds the real end
    done += n;
  }
  // The plain loop runs after a complete kernel copy too, and then usually meets the end of the
  // file at once. If 100 bytes were expected and 20 were appended meanwhile, it copies those 20.
  if (::lseek(in, done, SEEK_SET) < 0 || ::lseek(out, done, SEEK_SET) < 0) return errno;
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    ssize_t w = 0;
    while (w < n) {
      const ssize_t m = ::write(out, buf.data() + w, static_cast<size_t>(n - w));
      if (m < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      w += m;
    }
  }
  return 0;
}

}  // namespace

std::expected<CopyMethod, FsError> clone_file(const std::filesystem::path& from, const std::filesystem::path& to,
                                              CloneOptions options) {
  auto in = open_read(from, options.source_links);
  if (!in) return std::unexpected(in.error());
  struct stat st{};
  if (::fstat(in->get(), &st) != 0) return std::unexpected(fs_error(FsOp::Stat, from, errno));

  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (options.replace ? O_TRUNC : O_EXCL);
  // The umask may clear bits of this mode, so they are set again on the open descriptor.
  UniqueFd out(::open(to.c_str(), flags, st.st_mode & 07777));
  if (!out.valid()) return std::unexpected(fs_error(FsOp::Create, to, errno));
  ::fchmod(out.get(), st.st_mode & 07777);

  // `code` is taken by value before the close and unlink, either of which may change errno.
  auto fail = [&](int code) {
    out.reset();
    ::unlink(to.c_str());
    return std::unexpected(fs_error(FsOp::Clone, from, to, code));
  };

  if (::ioctl(out.get(), FICLONE, in->get()) == 0) return CopyMethod::Clone;
  const int e = errno;
  if (!options.allow_copy) return fail(e);
  if (const int err = copy_bytes(in->get(), out.get(), st.st_size); err != 0) return fail(err);
  // release comes first so that `fail` does not close the descriptor a second time. close can
  // still report a delayed write error.
  if (::close(out.release()) != 0 && errno != EINTR) return fail(errno);
  return CopyMethod::Copy;
}

}  // namespace kelm::platform::fs
