#pragma once
// Advisory whole-file locks with flock(2). They belong to the open file description: two
// opens of one lock file exclude each other even within one process, and closing releases.

#include <expected>
#include <filesystem>
#include <optional>

#include "kelm/platform/fs/error.h"
#include "kelm/platform/fs/file.h"

namespace kelm::platform::fs {

enum class LockMode { Shared, Exclusive };

class FileLock {
 public:
  // Opens (creating when missing, mode 0666 before the umask) and locks `path`, waiting for
  // other holders.
  static std::expected<FileLock, FsError> acquire(const std::filesystem::path& path, LockMode mode);
  // As `acquire`, but returns nothing at once when another holder conflicts.
  static std::expected<std::optional<FileLock>, FsError> try_acquire(const std::filesystem::path& path,
                                                                     LockMode mode);

  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;
  ~FileLock() = default;  // closing the descriptor releases the lock

  LockMode mode() const { return mode_; }
  const std::filesystem::path& path() const { return path_; }
  // The lock file, for writing a note (e.g. the holder's pid) into it.
  int fd() const { return fd_.get(); }
  void release() { fd_.reset(); }

 private:
  FileLock(UniqueFd fd, std::filesystem::path path, LockMode mode)
      : fd_(std::move(fd)), path_(std::move(path)), mode_(mode) {}
  UniqueFd fd_;
  std::filesystem::path path_;
  LockMode mode_;
};

}  // namespace kelm::platform::fs
