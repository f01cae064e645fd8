/*
 * Opens, reads and writes files through raw descriptors, with a choice of how symbolic links in
 * the path are treated. Reading a file by name goes through open_read, which checks the file type
 * on the open descriptor, and then read_all. The loops repeat calls cut short by a signal and
 * continue after partial transfers, except for the append, which must land in one write. The path
 * passed along with a descriptor serves only for error messages.
 */
#include "kelm/platform/fs/file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace kelm::platform::fs {

// `fd` must not be the descriptor already held, as that would be closed and then kept. The result
// of close is dropped; code that needs it releases the descriptor and closes it directly.
void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {

int open_no_symlink_components(const std::filesystem::path& path, int flags) {
#ifdef SYS_openat2
  // Zeroed because openat2 rejects flag or mode values that do not apply. With RESOLVE_NO_SYMLINKS
  // a link anywhere in the path fails with ELOOP, and the kernel checks this during the lookup
  // itself.
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = RESOLVE_NO_SYMLINKS;
  int fd;
  do {
    fd = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
  } while (fd < 0 && errno == EINTR);
  // Only ENOSYS and EPERM lead to the fallback. Other failures, ELOOP among them, are the answer.
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
#endif
  // Kernels without openat2 (or a filter refusing it): check the components, then open
  // refusing a final link. A link swapped in between is a race we accept there.
  auto has_link = path_has_symlink(path);
  if (!has_link) {
    // The failure is handed over through errno, so that open_read reports it as it does a failed
    // open.
    errno = has_link.error().code;
    return -1;
  }
  if (*has_link) {
    errno = ELOOP;
    return -1;
  }
  return ::open(path.c_str(), flags | O_NOFOLLOW);
}

}  // namespace

std::expected<UniqueFd, FsError> open_read(const std::filesystem::path& path, Links links, bool regular_only) {
  // O_NONBLOCK keeps a FIFO from blocking the open; it is cleared again for regular files.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  int fd = -1;
  switch (links) {
    case Links::Follow:
      do fd = ::open(path.c_str(), flags);
      while (fd < 0 && errno == EINTR);
      break;
    case Links::RefuseLast:
      do fd = ::open(path.c_str(), flags | O_NOFOLLOW);
      while (fd < 0 && errno == EINTR);
      break;
    case Links::RefuseAnyComponent: fd = open_no_symlink_components(path, flags); break;
  }
  if (fd < 0) return std::unexpected(fs_error(FsOp::Open, path, errno));
  // Owned from here on, so that the error returns below close it.
  UniqueFd owned(fd);
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(fs_error(FsOp::Stat, path, errno));
  // Directories get the system's own EISDIR; FIFOs, sockets and devices have no such errno and get
  // the layer's code.
  if (S_ISDIR(st.st_mode) && regular_only) return std::unexpected(fs_error(FsOp::Open, path, EISDIR));
  if (!S_ISREG(st.st_mode) && regular_only) return std::unexpected(fs_error(FsOp::Open, path, kNotRegularFile));
  const int fl = ::fcntl(fd, F_GETFL);
  // Clears this one bit and keeps the other status flags as they were read.
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return owned;
}

// pread leaves the descriptor's position alone, so calls with different offsets do not disturb
// each other. For 10 bytes at offset 100, a first read of 4 is followed by one for 6 bytes at 104.
// Reaching the end of the file early is an error, not a shorter result.
std::expected<void, FsError> read_exactly_at(const UniqueFd& fd, std::span<std::uint8_t> out, std::uint64_t offset,
                                             const std::filesystem::path& path) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd.get(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(fs_error(FsOp::Read, path, n < 0 ? errno : kShortWrite));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Reads from the descriptor's current position, not from the start of the file.
std::expected<std::vector<std::uint8_t>, FsError> read_all(const UniqueFd& fd, const std::filesystem::path& path) {
  std::vector<std::uint8_t> out;
  struct stat st{};
  // One spare byte lets the end-of-file read of a file of the expected size find room.
  std::size_t expected = 64 * 1024;
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0)
    expected = static_cast<std::size_t>(st.st_size) + 1;
  out.resize(expected);
  std::size_t len = 0;
  for (;;) {
    // A 5-byte file gets a 6-byte buffer: one read fills 5 bytes, the next finds the end, and
    // nothing grows. Files under /proc often report size 0, so they start at 1 byte and double.
    if (len == out.size()) out.resize(out.size() * 2);  // the file grew while being read
    const ssize_t n = ::read(fd.get(), out.data() + len, out.size() - len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fs_error(FsOp::Read, path, errno));
    }
    if (n == 0) break;
    len += static_cast<std::size_t>(n);
  }
  out.resize(len);
  return out;
}

std::expected<std::vector<std::uint8_t>, FsError> read_file(const std::filesystem::path& path, Links links) {
  auto fd = open_read(path, links);
  if (!fd) return std::unexpected(fd.error());
  return read_all(*fd, path);
}

std::expected<std::string, FsError> read_file_text(const std::filesystem::path& path, Links links) {
  auto bytes = read_file(path, links);
  if (!bytes) return std::unexpected(bytes.error());
  // The bytes are taken as they are: no encoding check, and zero bytes are kept.
  return std::string(bytes->begin(), bytes->end());
}

// Tests each prefix in turn, for "a/b/c" first a, then a/b, then a/b/c. lstat looks at the link
// itself but follows links in earlier components, which is why the shorter prefixes have to come
// first.
std::expected<bool, FsError> path_has_symlink(const std::filesystem::path& path) {
  std::filesystem::path prefix;
  for (const auto& part : path) {
    prefix /= part;
    if (part == prefix.root_path() || part == "/") continue;
    struct stat st{};
    if (::lstat(prefix.c_str(), &st) != 0) {
      // Below a missing entry there can be no link, so the answer is false, and a following open
      // reports the missing file.
      if (errno == ENOENT || errno == ENOTDIR) return false;
      return std::unexpected(fs_error(FsOp::Stat, prefix, errno));
    }
    if (S_ISLNK(st.st_mode)) return true;
  }
  return false;
}

std::expected<void, FsError> write_all(const UniqueFd& fd, std::span<const std::uint8_t> bytes,
                                       const std::filesystem::path& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fs_error(FsOp::Write, path, errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// O_APPEND joins the move to the end and the write into one step. A partial write is reported
// rather than continued, because another process could append between the two pieces; the bytes
// already written stay in the file.
std::expected<void, FsError> append_in_one_write(const std::filesystem::path& path,
                                                 std::span<const std::uint8_t> bytes) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(fs_error(FsOp::Open, path, errno));
  const UniqueFd file(fd);
  ssize_t n = -1;
  do {
    n = ::write(file.get(), bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return std::unexpected(fs_error(FsOp::Write, path, errno));
  if (static_cast<std::size_t>(n) != bytes.size()) return std::unexpected(fs_error(FsOp::Write, path, kShortWrite));
  return {};
}

}  // namespace kelm::platform::fs
