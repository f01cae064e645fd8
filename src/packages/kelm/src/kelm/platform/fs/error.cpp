/*
 * Turns a failed operation into a sentence for the user and answers a few questions about its
 * code. display picks the wording by operation and takes the reason from os_text, which covers the
 * layer's own negative codes as well as errno values. The factory functions only fill in the
 * struct.
 */
#include "kelm/platform/fs/error.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace kelm::platform::fs {

// The text may point into the local buffer, so it is formatted into the returned string before the
// buffer goes away.
std::string os_error_text(int code) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in `buf`.
  const char* text = strerror_r(code, buf, sizeof buf);
  return fmt::format("{} (os error {})", text, code);
}

std::string FsError::os_text() const {
  // The layer's own codes are tested first, since the system would only call them unknown errors.
  if (code == kNotRegularFile) return "not a regular file";
  if (code == kShortWrite) return "wrote only part of the data";
  return os_error_text(code);
}

std::string FsError::display() const {
  const std::string p = path.string();
  const std::string o = other.string();
  const std::string os = os_text();
  // There is no default case, so compilers can warn when a new FsOp lacks a sentence. A value
  // outside the enum reaches the general text after the switch.
  switch (op) {
    case FsOp::Open: return fmt::format("cannot open {}: {}", p, os);
    case FsOp::Read: return fmt::format("cannot read {}: {}", p, os);
    case FsOp::Write: return fmt::format("cannot write {}: {}", p, os);
    case FsOp::Create: return fmt::format("cannot create {}: {}", p, os);
    case FsOp::Sync: return fmt::format("cannot flush {} to disk: {}", p, os);
    case FsOp::Rename: return fmt::format("cannot rename {} to {}: {}", p, o, os);
    case FsOp::RenameNoReplace:
      if (code == EEXIST) return fmt::format("cannot rename {} to {}: the target already exists", p, o);
      // The raw system text stays in brackets, because on its own "Invalid argument" would not
      // point to the file system.
      if (unsupported())
        return fmt::format("cannot rename {} to {} without replacing: the file system does not support it ({})", p, o,
                           os);
      return fmt::format("cannot rename {} to {}: {}", p, o, os);
    case FsOp::Exchange:
      if (unsupported())
        return fmt::format("cannot exchange {} and {}: the file system does not support atomic exchange ({})", p, o,
                           os);
      return fmt::format("cannot exchange {} and {}: {}", p, o, os);
    case FsOp::Clone: return fmt::format("cannot copy {} to {}: {}", p, o, os);
    case FsOp::Lock: return fmt::format("cannot lock {}: {}", p, os);
    case FsOp::Stat: return fmt::format("cannot read metadata of {}: {}", p, os);
    case FsOp::Remove: return fmt::format("cannot remove {}: {}", p, os);
    case FsOp::SetTimes: return fmt::format("cannot set times of {}: {}", p, os);
  }
  return fmt::format("file operation on {} failed: {}", p, os);
}

bool FsError::not_found() const { return code == ENOENT; }
bool FsError::already_exists() const { return code == EEXIST; }
bool FsError::unsupported() const {
  // The flagged forms of renameat2 report a file system without support as EINVAL. For other
  // operations EINVAL can mean a bad argument, so there it does not count: a Sync with EINVAL
  // gives false, an Exchange with EINVAL true.
  if (op == FsOp::Exchange || op == FsOp::RenameNoReplace)
    return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP;
  return code == ENOSYS || code == EOPNOTSUPP;
}

// `other` stays empty, for operations that concern one path.
FsError fs_error(FsOp op, const std::filesystem::path& path, int code) { return FsError{op, path, {}, code}; }
FsError fs_error(FsOp op, const std::filesystem::path& path, const std::filesystem::path& other, int code) {
  return FsError{op, path, other, code};
}

}  // namespace kelm::platform::fs
