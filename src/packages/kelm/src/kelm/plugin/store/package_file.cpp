/*
 * Reads, copies, creates and replaces package files on top of the platform's file functions,
 * turning their errors into `IoError`. Reading and copying refuse a final link in the source and
 * share `package_file_error`, so both report a non-regular file in the same words. Creating and
 * replacing differ in what they accept: the first fails on an existing path, the second swaps the
 * content in by a rename. `is_proxy_name` stands apart and looks at a name without touching the
 * disk.
 */
#include "kelm/plugin/store/package_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "kelm/platform/fs/atomic_write.h"
#include "kelm/platform/fs/clone.h"
#include "kelm/platform/fs/file.h"
#include "kelm/platform/fs/random_name.h"
#include "kelm/util/ascii.h"

namespace kelm::plugin::store {
namespace {

namespace pfs = platform::fs;

// The open refused what it found: a directory, a FIFO, a device.
IoError package_file_error(pfs::FsError error) {
  // A failure of the open with one of these two codes is reworded. Others, such as a missing file,
  // keep their operation and system code.
  if (error.op == pfs::FsOp::Open && (error.code == EISDIR || error.code == pfs::kNotRegularFile))
    return IoError::other("package entry must be an ordinary file");
  return IoError::os(std::move(error));
}

std::filesystem::path output_temp_path(const std::filesystem::path& target, std::uint64_t) {
  // For a bare name like `a.dll` the parent path is empty, so "." stands in. The temporary file
  // has to sit in the target's directory for the rename to stay on one file system.
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  return dir / (".kelm-output-" + pfs::random_name_chars(6));
}

}  // namespace

bool is_proxy_name(std::string_view path) {
  static constexpr std::array<std::string_view, 5> kProxyLoaders = {"d3d9.dll", "dxgi.dll", "winmm.dll", "version.dll",
                                                                    "dinput8.dll"};
  // `bin\D3D9.DLL` is cut after the backslash and lowered to `d3d9.dll`, a match; `d3d9.dll.bak`
  // is none, as the whole name is compared.
  const std::size_t cut = path.find_last_of("/\\");
  const std::string name = util::ascii_lowercase(cut == std::string_view::npos ? path : path.substr(cut + 1));
  return std::find(kProxyLoaders.begin(), kProxyLoaders.end(), name) != kProxyLoaders.end();
}

std::expected<std::vector<std::uint8_t>, IoError> read_package_file(const std::filesystem::path& path) {
  auto bytes = pfs::read_file(path, pfs::Links::RefuseLast);
  if (!bytes) return std::unexpected(package_file_error(std::move(bytes).error()));
  return std::move(*bytes);
}

std::expected<void, IoError> copy_package_file(const std::filesystem::path& source,
                                               const std::filesystem::path& destination) {
  auto copied = pfs::clone_file(source, destination, {.source_links = pfs::Links::RefuseLast});
  if (!copied) return std::unexpected(package_file_error(std::move(copied).error()));
  return {};
}

std::expected<void, IoError> create_package_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // With O_EXCL the open also fails when the path is a link, even a dangling one, so the bytes
  // cannot land somewhere else.
  pfs::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd.valid()) return std::unexpected(IoError::os(pfs::fs_error(pfs::FsOp::Create, path, errno)));
  // After a good write the descriptor is released and closed by hand to see the result of close().
  // EINTR is not counted as a failure, because on Linux the descriptor is already closed then.
  auto written = pfs::write_all(fd, bytes, path);
  // close() can report a deferred write error.
  if (written && ::close(fd.release()) != 0 && errno != EINTR)
    written = std::unexpected(pfs::fs_error(pfs::FsOp::Write, path, errno));
  if (!written) {
    // The file is ours (created exclusively): a partial one must not pass for the package's.
    fd.reset();
    ::unlink(path.c_str());
    // The error was captured before the cleanup, so the unlink cannot overwrite its code.
    return std::unexpected(IoError::os(std::move(written).error()));
  }
  return {};
}

std::expected<void, IoError> replace_package_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  pfs::AtomicWriteOptions options;
  options.temp_namer = output_temp_path;
  auto written = pfs::write_atomically(path, bytes, options);
  if (!written) return std::unexpected(IoError::os(std::move(written).error()));
  return {};
}

}  // namespace kelm::plugin::store
