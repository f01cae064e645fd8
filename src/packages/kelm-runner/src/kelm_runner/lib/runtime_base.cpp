/*
 * Creates the runtime base if needed and then judges whatever stands at that path, whether it was
 * just made or found. Errors carry the failing operation and path.
 */
#include "kelm_runner/lib/runtime_base.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kelm_runner {
namespace {

using kelm::platform::fs::FsOp;
using kelm::platform::fs::IoError;

IoError os_error_on(FsOp op, const std::filesystem::path& path, int code) {
  return IoError::os(kelm::platform::fs::fs_error(op, path, code));
}

}  // namespace

std::expected<void, IoError> ensure_private_runtime_base(const std::filesystem::path& base) {
  if (const auto parent = base.parent_path(); !parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(os_error_on(FsOp::Create, parent, ec.value()));
  }
  // An existing entry is no error here, because the checks below decide whether it is acceptable.
  if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(os_error_on(FsOp::Create, base, errno));
  }
  // lstat describes a link itself, so a link to a directory fails S_ISDIR. A directory of mode
  // 0755 passes, one of mode 0775 is refused.
  struct stat st {};
  if (::lstat(base.c_str(), &st) != 0) {
    return std::unexpected(os_error_on(FsOp::Stat, base, errno));
  }
  const bool private_directory =
      S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  if (!private_directory) {
    return std::unexpected(
        IoError::other(fmt::format("runtime base {} must be a private directory of the current user", base.string())));
  }
  return {};
}

}  // namespace kelm_runner
