/*
 * Writes text to the path a user named, choosing the method by what that path finally names.
 * write_output_file first resolves the links, then writes into a special file directly and hands
 * everything else, a missing file included, to write_atomically. Resolving first matters because a
 * rename over the unresolved path would replace the link itself.
 */
#include "kelm/platform/fs/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>
#include <vector>

#include "kelm/platform/fs/atomic_write.h"
#include "kelm/platform/fs/file.h"

namespace kelm::platform::fs {
namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel's own limit

std::expected<std::filesystem::path, FsError> read_link(const std::filesystem::path& link) {
  std::vector<char> buffer(256);
  for (;;) {
    // readlink cuts a long target short without an error, so a result that fills the buffer may be
    // incomplete. A 300-byte target first returns 256, the buffer grows to 512, and the second
    // call returns 300.
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(fs_error(FsOp::Open, link, errno));
    if (static_cast<std::size_t>(n) < buffer.size()) return std::filesystem::path(std::string(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

std::expected<void, FsError> write_in_place(const std::filesystem::path& path, std::string_view text) {
  // O_NOCTTY keeps a terminal named as output from becoming the process's controlling terminal.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return std::unexpected(fs_error(FsOp::Open, path, errno));
  return write_all(fd, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), path);
}

}  // namespace

std::expected<std::filesystem::path, FsError> final_link_target(const std::filesystem::path& path) {
  std::filesystem::path target = path;
  // The bound is inclusive: 40 links may be followed and the 41st look must find a non-link,
  // otherwise the result is ELOOP.
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) {
      // A dangling link ends here too, giving the missing target as the file to create.
      if (errno == ENOENT) return target;
      return std::unexpected(fs_error(FsOp::Stat, target, errno));
    }
    if (!S_ISLNK(st.st_mode)) return target;
    auto link = read_link(target);
    if (!link) return std::unexpected(link.error());
    target = link->is_absolute() ? *link : target.parent_path() / *link;
  }
  return std::unexpected(fs_error(FsOp::Open, path, ELOOP));
}

bool is_special_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

std::expected<void, FsError> write_output_file(const std::filesystem::path& path, std::string_view text) {
  auto target = final_link_target(path);
  if (!target) return std::unexpected(target.error());
  if (is_special_file(*target)) return write_in_place(*target, text);
  return write_atomically(*target, text);
}

}  // namespace kelm::platform::fs
