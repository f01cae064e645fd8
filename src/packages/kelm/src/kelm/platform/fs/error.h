#pragma once
// The error of every file-system operation of the platform layer: what was attempted, on
// which path, and the operating system's error number.

#include <filesystem>
#include <string>

namespace kelm::platform::fs {

enum class FsOp {
  Open,
  Read,
  Write,
  Create,
  Sync,
  Rename,
  RenameNoReplace,
  Exchange,
  Clone,
  Lock,
  Stat,
  Remove,
  SetTimes,
};

// Error numbers the layer reports itself (beyond errno): the path is not a regular file.
inline constexpr int kNotRegularFile = -1;
// A write that had to be whole took only part of the bytes.
inline constexpr int kShortWrite = -2;

struct FsError {
  FsOp op = FsOp::Open;
  std::filesystem::path path;
  std::filesystem::path other;  // the second path of a rename, exchange or clone
  int code = 0;                 // errno, or one of the negative codes above

  // The system's own text for `code`, as "No such file or directory (os error 2)".
  std::string os_text() const;
  // Lower-case sentence naming the operation and path(s), e.g.
  // "cannot read /a/b: No such file or directory (os error 2)".
  std::string display() const;

  bool not_found() const;
  bool already_exists() const;
  // The file system refused the operation as such (e.g. no RENAME_EXCHANGE support).
  bool unsupported() const;
};

// The system's text for an errno value, as "No such file or directory (os error 2)".
std::string os_error_text(int code);

FsError fs_error(FsOp op, const std::filesystem::path& path, int code);
FsError fs_error(FsOp op, const std::filesystem::path& path, const std::filesystem::path& other, int code);

}  // namespace kelm::platform::fs
