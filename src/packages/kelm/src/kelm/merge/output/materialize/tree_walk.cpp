#include "kelm/merge/output/materialize/tree_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "kelm/platform/fs/file.h"
#include "kelm/platform/hash/length_prefixed.h"

namespace kelm::merge::output::materialize {
namespace {

TreeEntryKind kind_of(std::filesystem::file_type type) {
  switch (type) {
    case std::filesystem::file_type::directory:
      return TreeEntryKind::Directory;
    case std::filesystem::file_type::regular:
      return TreeEntryKind::File;
    default:
      return TreeEntryKind::Other;
  }
}

error::MergeError walk_error(const std::filesystem::path& at, const std::error_code& ec) {
  return error::MergeError::from_fs(platform::fs::fs_error(platform::fs::FsOp::Read, at, ec.value()));
}

}  // namespace

std::expected<std::vector<TreeEntry>, error::MergeError> sorted_tree_entries(const std::filesystem::path& root,
                                                                             bool include_root) {
  std::vector<TreeEntry> entries;
  std::error_code ec;
  const auto root_status = std::filesystem::symlink_status(root, ec);
  if (ec) return std::unexpected(walk_error(root, ec));
  if (include_root) entries.push_back({root, kind_of(root_status.type())});
  if (root_status.type() != std::filesystem::file_type::directory) return entries;
  std::filesystem::recursive_directory_iterator it(root, std::filesystem::directory_options::none, ec);
  if (ec) return std::unexpected(walk_error(root, ec));
  for (const std::filesystem::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(walk_error(root, ec));
    const auto status = it->symlink_status(ec);
    if (ec) return std::unexpected(walk_error(it->path(), ec));
    entries.push_back({it->path(), kind_of(status.type())});
  }
  if (ec) return std::unexpected(walk_error(root, ec));
  // path::operator< compares element by element, each element bytewise.
  std::ranges::sort(entries, [](const TreeEntry& a, const TreeEntry& b) { return a.path < b.path; });
  return entries;
}

std::expected<std::uint64_t, platform::fs::FsError> feed_file_content(const std::filesystem::path& path,
                                                                      platform::hash::Blake3Hasher& hasher,
                                                                      bool length_prefix) {
  using platform::fs::FsOp;
  auto fd = platform::fs::open_read(path, platform::fs::Links::RefuseLast);
  if (!fd) return std::unexpected(fd.error());
  struct stat before {};
  if (::fstat(fd->get(), &before) != 0) return std::unexpected(platform::fs::fs_error(FsOp::Stat, path, errno));
  const auto size = static_cast<std::uint64_t>(before.st_size);
  if (length_prefix) platform::hash::feed_u64(hasher, size);
  std::array<std::uint8_t, 1 << 16> buffer{};
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd->get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(platform::fs::fs_error(FsOp::Read, path, errno));
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    // More bytes than the prefix announced: the file grows while we read it.
    if (total > size) return std::unexpected(platform::fs::fs_error(FsOp::Read, path, EAGAIN));
    hasher.update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
  }
  if (total != size) return std::unexpected(platform::fs::fs_error(FsOp::Read, path, EAGAIN));
  return size;
}

}  // namespace kelm::merge::output::materialize
