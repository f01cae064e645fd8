/*
 * Writes a text to its final path in steps whose order matters: make the parent directories,
 * unlink a symbolic link at the path, then open with truncation and write the bytes. The first
 * failing step returns its error with the path concerned, and stage_text_file only changes the
 * type of that error.
 */
#include "kelm/merge/output/staged_text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <system_error>

#include "kelm/platform/fs/file.h"

namespace kelm::merge::output {

std::expected<void, platform::fs::FsError> write_staged_text_file(const std::filesystem::path& path,
                                                                  std::string_view text) {
  using platform::fs::FsOp;
  using platform::fs::fs_error;
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(fs_error(FsOp::Create, path.parent_path(), ec.value()));
  }
  // ec selects the overload that does not throw. A path that does not exist yet is simply no
  // symbolic link, so it goes on to the open.
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)) && ::unlink(path.c_str()) != 0) {
    return std::unexpected(fs_error(FsOp::Remove, path, errno));
  }
  // O_NOFOLLOW makes the open fail if the last component is a symbolic link after all.
  const platform::fs::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!fd.valid()) return std::unexpected(fs_error(FsOp::Create, path, errno));
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return platform::fs::write_all(fd, bytes, path);
}

std::expected<void, error::MergeError> stage_text_file(const std::filesystem::path& path, std::string_view text) {
  if (auto written = write_staged_text_file(path, text); !written) {
    return std::unexpected(error::MergeError::from_fs(std::move(written).error()));
  }
  return {};
}

}  // namespace kelm::merge::output
