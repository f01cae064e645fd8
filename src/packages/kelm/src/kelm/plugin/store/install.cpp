/*
 * Puts a validated package into its version directory by building a full copy beside it and
 * renaming that copy into place. `install` makes the root and the plug-in's directory, then looks
 * for the target; one that exists is checked and reported without staging a copy. Otherwise
 * `make_staging_dir` and `write_package` build the copy and `rename_into_place` moves it. A failed
 * move is followed by a second look at the target, which tells a lost race from a real error.
 * `StagingDir` cleans up on the way out.
 */
#include "kelm/plugin/store/install.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "kelm/platform/fs/random_name.h"
#include "kelm/platform/fs/rename.h"
#include "kelm/plugin/manifest/package_path.h"
#include "kelm/plugin/store/artifact.h"
#include "kelm/plugin/store/package_file.h"
#include "kelm/util/assert.h"
#include "kelm/util/expected.h"

namespace kelm::plugin::store {
namespace {

namespace pfs = platform::fs;
using Outcome = std::expected<InstallOutcome, IoError>;

// Removes the staging directory, whatever it holds, when the install returns.
class StagingDir {
 public:
  explicit StagingDir(std::filesystem::path path) : path_(std::move(path)) {}
  // After a successful rename the path is gone and there is nothing to remove. The error code
  // keeps a filesystem error from being thrown out of the destructor.
  ~StagingDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  StagingDir(const StagingDir&) = delete;
  StagingDir& operator=(const StagingDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// ".staging-<version dir name>-<six random characters>.tmp" in the plug-in's directory; a
// name taken by a concurrent install is drawn again.
std::expected<std::filesystem::path, IoError> make_staging_dir(const std::filesystem::path& plugin_dir,
                                                               const std::string& version_dir_name) {
  constexpr int kAttempts = 100;
  // Starting at EEXIST lets the first round run. A different mkdir error ends the loop at once;
  // after 100 taken names EEXIST itself is returned, with the last path tried.
  int error = EEXIST;
  std::filesystem::path path;
  for (int i = 0; i < kAttempts && error == EEXIST; ++i) {
    path = plugin_dir / (".staging-" + version_dir_name + "-" + pfs::random_name_chars(6) + ".tmp");
    if (::mkdir(path.c_str(), 0777) == 0) return path;
    error = errno;
  }
  return std::unexpected(IoError::os(pfs::fs_error(pfs::FsOp::Create, path, error)));
}

std::expected<void, IoError> write_package(const std::filesystem::path& dir, const ValidatedPackage& package) {
  for (const PackageFile& file : package.files) {
    // The join relies on `validate` having checked the path: an absolute one would replace `dir`
    // altogether.
    const std::filesystem::path destination = dir / file.path;
    std::error_code ec;
    // A directory that already exists is no error, so files can share a folder.
    std::filesystem::create_directories(destination.parent_path(), ec);
    if (ec) return std::unexpected(IoError::os(pfs::fs_error(pfs::FsOp::Create, destination.parent_path(), ec.value())));
    KELM_TRY_VOID(create_package_file(destination, file.bytes));
  }
  return {};
}

// The version directory as another install left it: AlreadyInstalled once it checks out.
Outcome already_installed(const std::filesystem::path& target, const std::filesystem::path& root) {
  auto existing = canonical_artifact_dir(target, root);
  if (!existing) return std::unexpected(std::move(existing).error());
  return InstallOutcome{InstallOutcome::Kind::AlreadyInstalled, std::move(*existing)};
}

std::expected<void, pfs::FsError> rename_into_place(const std::filesystem::path& staging, const std::filesystem::path& target) {
  auto moved = pfs::rename_no_replace(staging, target);
  // Without the no-replace flag a plain rename still refuses a non-empty target directory,
  // and the loser of a race finds the winner's files there.
  if (!moved && moved.error().unsupported()) return pfs::rename_replace(staging, target);
  return moved;
}

}  // namespace

std::filesystem::path version_dir(const std::filesystem::path& store_root, const ValidatedPackage& package) {
  return store_root / package.manifest.plugin.id / package.version_dir_name();
}

Outcome install(const std::filesystem::path& store_root, const ValidatedPackage& package) {
  // Validation refused any other id; the id becomes a path component here.
  KELM_ASSERT(manifest::is_safe_plugin_id(package.manifest.plugin.id), "an installed plug-in id is a safe identifier");
  const std::filesystem::path root = KELM_TRY(create_canonical_dirs(store_root));
  const std::filesystem::path plugin_path = root / package.manifest.plugin.id;
  KELM_TRY_VOID(create_dir_if_missing(plugin_path));
  // Staging and target both hang off this checked directory, so the rename is between two names in
  // one parent.
  const std::filesystem::path plugin_dir = KELM_TRY(canonical_artifact_dir(plugin_path, root));
  const std::string name = package.version_dir_name();
  const std::filesystem::path target = plugin_dir / name;

  auto present = pfs::file_identity(target, pfs::FollowLinks::No);
  if (present) return already_installed(target, root);
  // Not found is the one error that lets the install go on; another, such as a refused permission,
  // stops before anything is staged.
  if (!present.error().not_found()) return std::unexpected(IoError::os(std::move(present).error()));

  // Owned from here on, so an early return from the write or the move still removes the directory.
  const StagingDir staging(KELM_TRY(make_staging_dir(plugin_dir, name)));
  KELM_TRY_VOID(write_package(staging.path(), package));
  auto moved = rename_into_place(staging.path(), target);
  if (moved) return InstallOutcome{InstallOutcome::Kind::Installed, target};
  // If the target checks out now, another install got there first and that counts as success. If
  // not, the caller gets the rename's error, not the one from this check.
  if (auto raced = already_installed(target, root)) return raced;
  return std::unexpected(IoError::os(std::move(moved).error()));
}

}  // namespace kelm::plugin::store
