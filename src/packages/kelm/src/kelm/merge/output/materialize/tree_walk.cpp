/*
 * Lists a tree in a fixed order and feeds single files to a hasher, the two steps from which the
 * tree digests are built. The walk collects entries in whatever order the file system yields them
 * and sorts them afterwards, so equal trees give equal sequences. Reading checks the byte count
 * against the size taken at opening, so a caller must drop its hasher when the call fails: part of
 * the file may already be in it.
 */
#include "kelm/merge/output/materialize/tree_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "kelm/platform/fs/file.h"
#include "kelm/platform/hash/length_prefixed.h"

namespace kelm::merge::output::materialize {
namespace {

// The type comes from symlink_status, so a link is Other even when it points to a directory or a
// regular file.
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

// The order of path::operator<, element by element and each element bytewise, for paths that
// all start with the same root. Comparing paths builds their elements on every comparison; the
// paths' texts with the separator as the lowest byte sort the same (no name holds a zero byte)
// at a plain string comparison's cost, which counts at tens of thousands of entries.
std::vector<TreeEntry> sorted_by_elements(std::vector<TreeEntry> entries) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // "a/b" becomes "a", zero byte, "b" and sorts before "a-b"; with the slash left in, "-" (0x2D)
    // would sort before "/" (0x2F) and reverse them.
    std::string key = entries[i].path.native();
    std::ranges::replace(key, '/', '\0');
    keys.emplace_back(std::move(key), i);
  }
  std::ranges::sort(keys);
  std::vector<TreeEntry> sorted;
  sorted.reserve(entries.size());
  // Each index occurs once among the keys, so no entry is moved from twice.
  for (const auto& key : keys) sorted.push_back(std::move(entries[key.second]));
  return sorted;
}

}  // namespace

std::expected<std::vector<TreeEntry>, error::MergeError> sorted_tree_entries(const std::filesystem::path& root,
                                                                             bool include_root) {
  std::vector<TreeEntry> entries;
  std::error_code ec;
  const auto root_status = std::filesystem::symlink_status(root, ec);
  if (ec) return std::unexpected(walk_error(root, ec));
  if (include_root) entries.push_back({root, kind_of(root_status.type())});
  // A root that is not a directory is no error here: the result is empty, or holds just the root
  // with `include_root`.
  if (root_status.type() != std::filesystem::file_type::directory) return entries;
  // With no options set, links to directories are not entered, and a directory that may not be
  // read is an error instead of being skipped silently.
  std::filesystem::recursive_directory_iterator it(root, std::filesystem::directory_options::none, ec);
  if (ec) return std::unexpected(walk_error(root, ec));
  for (const std::filesystem::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(walk_error(root, ec));
    const auto status = it->symlink_status(ec);
    if (ec) return std::unexpected(walk_error(it->path(), ec));
    entries.push_back({it->path(), kind_of(status.type())});
  }
  // A failed increment turns the iterator into the end iterator and leaves the loop, so without
  // this check a partial listing would pass as complete.
  if (ec) return std::unexpected(walk_error(root, ec));
  return sorted_by_elements(std::move(entries));
}

std::expected<std::uint64_t, platform::fs::FsError> feed_file_content(const std::filesystem::path& path,
                                                                      platform::hash::Blake3Hasher& hasher,
                                                                      bool length_prefix, platform::fs::FileIdentity* identity) {
  using platform::fs::FsOp;
  auto fd = platform::fs::open_read(path, platform::fs::Links::RefuseLast);
  if (!fd) return std::unexpected(fd.error());
  // Asks the open descriptor, so size and identity belong to the very file being read even if the
  // path is replaced meanwhile.
  auto before = platform::fs::file_identity(fd->get(), path);
  if (!before) return std::unexpected(before.error());
  if (identity != nullptr) *identity = *before;
  const std::uint64_t size = before->size;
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
  // Catches a file that shrank: with a size of 10 and only 7 bytes read before the end, the call
  // fails. An empty file passes with 0 and 0.
  if (total != size) return std::unexpected(platform::fs::fs_error(FsOp::Read, path, EAGAIN));
  return size;
}

}  // namespace kelm::merge::output::materialize
