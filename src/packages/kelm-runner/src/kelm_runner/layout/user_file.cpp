/*
 * Replaces a file's contents in place through one descriptor, turning failures to open or write
 * into an IoError. The old contents are gone once the open succeeds, so a failed write can leave
 * the file empty or partly written.
 */
#include "kelm_runner/layout/user_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <span>

#include "kelm/platform/fs/file.h"

namespace kelm_runner::layout {

std::expected<void, kelm::platform::fs::IoError> write_user_file(const std::filesystem::path& path,
                                                                 std::string_view bytes) {
  using kelm::platform::fs::IoError;
  // The process umask narrows mode 0666 for a new file; an existing one keeps its mode.
  kelm::platform::fs::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) {
    return std::unexpected(IoError::os(kelm::platform::fs::fs_error(kelm::platform::fs::FsOp::Create, path, errno)));
  }
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  if (auto written = kelm::platform::fs::write_all(fd, data, path); !written) {
    return std::unexpected(IoError::os(written.error()));
  }
  return {};
}

}  // namespace kelm_runner::layout
