#include "kelm/platform/cache_store/read_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelm::platform::cache_store {
namespace {

// Cache files are read far more often than anything looks at their access times; not
// updating them saves an inode write per read. The flag is refused (EPERM) for files of
// another owner, which are then opened the ordinary way.
int open_for_read(int dir_fd, const char* path) {
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  const int fd = ::openat(dir_fd, path, kFlags | O_NOATIME);
  if (fd >= 0 || errno != EPERM) return fd;
  return ::openat(dir_fd, path, kFlags);
}

}  // namespace

void ReadBuffer::reserve(std::size_t n) {
  if (n <= capacity_) return;
  // Starts at 1 MiB and doubles, so a thread's buffer is replaced a handful of times per
  // process: large blocks come fresh from the system, and every fresh page is paid in a page
  // fault while the file is copied in.
  std::size_t cap = capacity_ == 0 ? std::size_t{1} << 20 : capacity_;
  while (cap < n) cap *= 2;
  // Left uninitialised: every byte handed out was written by read(2) first.
  data_.reset();
  data_.reset(new std::uint8_t[cap]);
  capacity_ = cap;
}

std::optional<ReadBuffer::OpenRead> ReadBuffer::read_open(platform::fs::UniqueFd fd) {
  if (!fd.valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return std::nullopt;
  const auto expected = static_cast<std::size_t>(st.st_size);
  reserve(expected + 1);
  std::size_t len = 0;
  // Cache files are replaced by rename, never written in place: once the size seen at open has
  // been read there is nothing more to wait for.
  while (len < expected || expected == 0) {
    if (len == capacity_) {
      std::unique_ptr<std::uint8_t[]> old = std::move(data_);
      const std::size_t old_cap = capacity_;
      capacity_ = 0;
      reserve(old_cap * 2);
      std::memcpy(data_.get(), old.get(), len);
    }
    const ssize_t n = ::read(fd.get(), data_.get() + len, capacity_ - len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    len += static_cast<std::size_t>(n);
  }
  OpenRead out;
  out.bytes = std::span<const std::uint8_t>(data_.get(), len);
  out.fd = std::move(fd);
  return out;
}

std::optional<ReadBuffer::OpenRead> ReadBuffer::read_file_keep_open(const std::filesystem::path& path) {
  return read_open(platform::fs::UniqueFd(open_for_read(AT_FDCWD, path.c_str())));
}

std::optional<ReadBuffer::OpenRead> ReadBuffer::read_file_keep_open_at(int dir_fd, const char* relative_path) {
  return read_open(platform::fs::UniqueFd(open_for_read(dir_fd, relative_path)));
}

std::optional<std::span<const std::uint8_t>> ReadBuffer::read_file(const std::filesystem::path& path) {
  auto read = read_file_keep_open(path);
  if (!read) return std::nullopt;
  return read->bytes;
}

void ReadBuffer::release_if_larger_than(std::size_t keep_bytes) {
  if (capacity_ > keep_bytes) {
    data_.reset();
    capacity_ = 0;
  }
}

}  // namespace kelm::platform::cache_store
