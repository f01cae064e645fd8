/*
 * Reads whole files into one heap buffer that is kept between reads, which saves an allocation per
 * file. The returned span points into that buffer, so it holds only until the next read or
 * release.
 */
#include "platform/cache_store/read_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelm::platform::cache_store {

// Growing drops the old contents, so a caller that needs them must keep the old block. Capacity
// doubles from 64 KiB: a request for 100000 bytes gets 131072.
void ReadBuffer::reserve(std::size_t n) {
  if (n <= capacity_) return;
  std::size_t cap = capacity_ == 0 ? 64 * 1024 : capacity_;
  while (cap < n) cap *= 2;
  // Left uninitialised: every byte handed out was written by read(2) first.
  std::unique_ptr<std::uint8_t[]> bigger(new std::uint8_t[cap]);
  data_ = std::move(bigger);
  capacity_ = cap;
}

std::optional<std::span<const std::uint8_t>> ReadBuffer::read_file(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, which the regular-file
  // check below then refuses.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    ::close(fd);
    return std::nullopt;
  }
  // One spare byte lets the end-of-file read find room; a file that grows meanwhile grows the buffer.
  reserve(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t len = 0;
  for (;;) {
    if (len == capacity_) {
      // Held here until the bytes read so far are copied into the larger block.
      std::unique_ptr<std::uint8_t[]> old = std::move(data_);
      const std::size_t old_cap = capacity_;
      capacity_ = 0;
      reserve(old_cap * 2);
      std::memcpy(data_.get(), old.get(), len);
    }
    const ssize_t n = ::read(fd, data_.get() + len, capacity_ - len);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    len += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return std::span<const std::uint8_t>(data_.get(), len);
}

void ReadBuffer::release_if_larger_than(std::size_t keep_bytes) {
  if (capacity_ > keep_bytes) {
    data_.reset();
    capacity_ = 0;
  }
}

}  // namespace kelm::platform::cache_store
