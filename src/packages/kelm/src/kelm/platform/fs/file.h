#pragma once
// Owned file descriptors, opening files (optionally refusing symbolic links) and reading
// whole files.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "kelm/platform/fs/error.h"

namespace kelm::platform::fs {

// A file descriptor closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

enum class Links {
  Follow,              // ordinary open
  RefuseLast,          // the final component must not be a symbolic link
  RefuseAnyComponent,  // no component of the path may be a symbolic link
};

// Opens an existing file for reading. With `regular_only` anything but a regular file (a
// directory, a FIFO, a device) is refused with `kNotRegularFile`; FIFOs are never waited on.
// A refused link gives ELOOP.
std::expected<UniqueFd, FsError> open_read(const std::filesystem::path& path, Links links = Links::Follow,
                                           bool regular_only = true);

// Reads the rest of an open file into memory; `path` only names it in errors.
std::expected<std::vector<std::uint8_t>, FsError> read_all(const UniqueFd& fd, const std::filesystem::path& path);

// Reads exactly `out.size()` bytes of `fd` from `offset` (retrying short reads and EINTR); an
// end of file before them is the error kShortWrite. `path` only names the file in errors.
std::expected<void, FsError> read_exactly_at(const UniqueFd& fd, std::span<std::uint8_t> out, std::uint64_t offset,
                                             const std::filesystem::path& path);

// Reads a whole regular file.
std::expected<std::vector<std::uint8_t>, FsError> read_file(const std::filesystem::path& path,
                                                           Links links = Links::Follow);
std::expected<std::string, FsError> read_file_text(const std::filesystem::path& path, Links links = Links::Follow);

// True when some existing component of `path` is a symbolic link; checking stops at the
// first missing component.
std::expected<bool, FsError> path_has_symlink(const std::filesystem::path& path);

// Writes every byte to an open descriptor (retrying short writes and EINTR).
std::expected<void, FsError> write_all(const UniqueFd& fd, std::span<const std::uint8_t> bytes,
                                       const std::filesystem::path& path);

// Appends `bytes` to the file (created with mode 0666 before umask when missing) with one
// write(2) on a descriptor opened with O_APPEND, so that concurrent appenders never interleave
// inside the bytes. A short write is the error kShortWrite.
std::expected<void, FsError> append_in_one_write(const std::filesystem::path& path,
                                                 std::span<const std::uint8_t> bytes);

}  // namespace kelm::platform::fs
