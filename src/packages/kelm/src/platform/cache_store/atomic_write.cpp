/*
 * Replaces a file in one step: the bytes go to a new temporary file in the target's own directory,
 * which is then renamed over the target. Other readers see the old content or the whole new
 * content, not a half-written file. Each failure after the open removes the temporary file and
 * leaves the target as it was.
 */
#include "platform/cache_store/atomic_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "platform/cache_store/file_walk.h"

namespace kelm::platform::cache_store {
namespace fs = std::filesystem;
namespace {
// Shared by all threads of the process. Only distinct values matter, so relaxed ordering is
// enough.
std::atomic<std::uint64_t> g_temp_counter{0};
}  // namespace

fs::path cache_temp_path(const fs::path& target, std::uint64_t counter) {
  // The target's extension replaced by itself followed by ".<pid>.<counter>.tmp".
  const std::string name = target.filename().string();
  const auto ext = file_extension(name);
  // With pid 41 and counter 7, `data.json` gives `data.json.41.7.tmp`.
  const std::string stem = ext ? name.substr(0, name.size() - ext->size() - 1) : name;
  const std::string temp = fmt::format("{}.{}.{}.{}.tmp", stem, ext.value_or(""), static_cast<std::uint32_t>(::getpid()), counter);
  return target.parent_path() / temp;
}

std::expected<void, IoError> write_atomically(const fs::path& target, std::span<const std::uint8_t> bytes) {
  fs::path temp;
  int fd = -1;
  for (unsigned attempt = 0; attempt < kMaxTempNameAttempts; ++attempt) {
    temp = cache_temp_path(target, g_temp_counter.fetch_add(1, std::memory_order_relaxed));
    // O_EXCL makes the open fail with EEXIST if the name is taken. Only that error leads to
    // another try with the next counter value.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) {
    if (errno == EEXIST)
      return std::unexpected(IoError::with_message(
          std::make_error_code(std::errc::file_exists),
          fmt::format("no free temporary name beside {} after {} attempts", target.string(), kMaxTempNameAttempts)));
    return std::unexpected(IoError::from_errno(errno));
  }

  std::size_t written = 0;
  // write(2) may accept fewer bytes than asked, so the loop goes on from where it stopped.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close and unlink can change errno.
      const int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return std::unexpected(IoError::from_errno(err));
    }
    written += static_cast<std::size_t>(n);
  }
  // close can report a write error that came late, so it is checked before the rename.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(IoError::from_errno(err));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(IoError::from_errno(err));
  }
  return {};
}

}  // namespace kelm::platform::cache_store
