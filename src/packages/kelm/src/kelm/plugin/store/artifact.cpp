/*
 * Creates store directories and checks that paths are real directories inside the store root. The
 * checks build on each other: the metadata query refuses a link, the directory check then resolves
 * the path and compares it with the root, and subdirectory creation repeats that check after each
 * component it makes.
 */
#include "kelm/plugin/store/artifact.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "kelm/platform/fs/canonical.h"
#include "kelm/plugin/manifest/package_path.h"

namespace kelm::plugin::store {
namespace {

namespace pfs = platform::fs;

}  // namespace

std::expected<pfs::FileIdentity, IoError> artifact_metadata(const std::filesystem::path& path) {
  // Not following links makes the query describe the link itself; otherwise the target's kind
  // would come back and the test below would never match.
  auto metadata = pfs::file_identity(path, pfs::FollowLinks::No);
  if (!metadata) return std::unexpected(IoError::os(std::move(metadata).error()));
  if (metadata->kind == pfs::FileKind::Symlink) return std::unexpected(IoError::other("installed artifact links are not supported"));
  return *metadata;
}

std::expected<std::filesystem::path, IoError> canonical_artifact_dir(const std::filesystem::path& path,
                                                                     const std::filesystem::path& canonical_root) {
  auto metadata = artifact_metadata(path);
  if (!metadata) return std::unexpected(std::move(metadata).error());
  if (metadata->kind != pfs::FileKind::Directory) return std::unexpected(IoError::other("installed artifact is not a directory"));
  auto canonical = pfs::canonical_path(path);
  if (!canonical) return std::unexpected(IoError::os(std::move(canonical).error()));
  // The last component is known not to be a link, but a parent may be one: with root /store and
  // /store/a linking to /other, /store/a/pkg resolves to /other/pkg and is refused. The root must
  // already be canonical for this comparison to hold.
  if (!pfs::path_within(*canonical, canonical_root)) return std::unexpected(IoError::other("installed artifact escapes the store"));
  return std::move(*canonical);
}

std::expected<std::filesystem::path, IoError> create_canonical_dirs(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return std::unexpected(IoError::os(pfs::fs_error(pfs::FsOp::Create, path, ec.value())));
  auto canonical = pfs::canonical_path(path);
  if (!canonical) return std::unexpected(IoError::os(std::move(canonical).error()));
  return std::move(*canonical);
}

std::expected<void, IoError> create_dir_if_missing(const std::filesystem::path& path) {
  // EEXIST is also reported for a file or a link of that name, so success does not prove a
  // directory; create_store_subdir checks that next.
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
    return std::unexpected(IoError::os(pfs::fs_error(pfs::FsOp::Create, path, errno)));
  return {};
}

std::expected<std::filesystem::path, IoError> create_store_subdir(const std::filesystem::path& root,
                                                                  std::string_view relative) {
  // Checked before anything is created, so a refused path leaves the disk unchanged.
  auto normal = manifest::safe_package_path(relative);
  if (!normal) return std::unexpected(IoError::other(normal.error().display()));
  auto canonical_root = create_canonical_dirs(root);
  if (!canonical_root) return std::unexpected(std::move(canonical_root).error());
  std::filesystem::path current = *canonical_root;
  // For "a/b", `a` is made and checked before `b` is created in it. Creating the whole path in one
  // call could follow an existing link and make directories outside the root.
  for (const auto& component : std::filesystem::path(*normal)) {
    const std::filesystem::path next = current / component;
    if (auto made = create_dir_if_missing(next); !made) return std::unexpected(std::move(made).error());
    auto checked = canonical_artifact_dir(next, *canonical_root);
    if (!checked) return std::unexpected(std::move(checked).error());
    current = std::move(*checked);
  }
  return current;
}

}  // namespace kelm::plugin::store
