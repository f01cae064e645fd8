/*
 * Finds the store directory under the data root, either for reading, with each level checked on
 * the way down, or for installing, where it is created. The reading side walks from the canonical
 * root to "plugins" and then "store", and stops with the expected path at the first level that
 * does not exist. Other failures to look at a level are returned as errors.
 */
#include "kelm/plugin/paths/paths.h"

#include "kelm/platform/fs/canonical.h"
#include "kelm/platform/fs/identity.h"
#include "kelm/plugin/store/artifact.h"

namespace kelm::plugin::paths {
namespace {

namespace pfs = platform::fs;
using platform::fs::IoError;

// The loop in checked_store_root spells out the same two names; both must change together.
constexpr const char* kStoreRelative = "plugins/store";

}  // namespace

std::expected<std::filesystem::path, IoError> checked_store_root(const std::filesystem::path& data_root) {
  auto root = pfs::canonical_path(data_root);
  if (!root) {
    if (root.error().not_found()) return data_root / kStoreRelative;
    return std::unexpected(IoError::os(std::move(root).error()));
  }
  auto kind = pfs::file_identity(*root);
  if (!kind) return std::unexpected(IoError::os(std::move(kind).error()));
  if (kind->kind != pfs::FileKind::Directory) return std::unexpected(IoError::other("plugin data root is not a directory"));

  std::filesystem::path current = *root;
  for (const char* name : {"plugins", "store"}) {
    const std::filesystem::path next = current / name;
    // A dangling link exists too, so the link itself is looked at.
    auto here = pfs::file_identity(next, pfs::FollowLinks::No);
    if (!here) {
      if (here.error().not_found()) return *root / kStoreRelative;
      return std::unexpected(IoError::os(std::move(here).error()));
    }
    // Both levels are checked against the same root, and "store" is joined to the checked path of
    // "plugins", not to the name it was reached by.
    auto checked = store::canonical_artifact_dir(next, *root);
    if (!checked) return std::unexpected(std::move(checked).error());
    current = std::move(*checked);
  }
  return current;
}

std::expected<std::filesystem::path, IoError> prepare_store_root(const std::filesystem::path& data_root) {
  return store::create_store_subdir(data_root, kStoreRelative);
}

}  // namespace kelm::plugin::paths
