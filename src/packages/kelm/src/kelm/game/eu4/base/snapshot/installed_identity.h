#pragma once
// An installed snapshot as one command verified it: metadata.json, the digest of snapshot.bin
// read under a stable-read check, and the file kept open. Later steps re-validate it against the
// disk, decode only bytes of exactly that digest and hold the shared lock while a merge commits,
// so an installation running meanwhile is noticed instead of mixed in.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/base/snapshot/bundle_files.h"
#include "kelm/game/eu4/base/snapshot/data_layout.h"
#include "kelm/game/eu4/base/snapshot/decode_cache.h"
#include "kelm/platform/fs/file.h"
#include "kelm/platform/fs/identity.h"

namespace kelm::game::eu4::base::snapshot {

struct SnapshotFileFingerprint {
  std::uint64_t size = 0;
  std::int64_t device = 0;
  std::uint64_t inode = 0;
  platform::fs::FileTime changed;
  std::optional<platform::fs::FileTime> modified;
  friend bool operator==(const SnapshotFileFingerprint&, const SnapshotFileFingerprint&) = default;
};

// An open file with the device and inode it had when opened.
struct SameFileHandle {
  std::shared_ptr<const platform::fs::UniqueFd> fd;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Copies share the open handle.
struct InstalledBaseSnapshotIdentity {
  std::filesystem::path install_dir;
  InstalledBaseDataMetadata metadata;
  std::filesystem::path snapshot_path;
  std::string sha256;
  SnapshotFileFingerprint fingerprint;
  SameFileHandle handle;
};

struct InstalledBaseSnapshot {
  std::filesystem::path install_dir;
  InstalledBaseDataMetadata metadata;
  SharedSnapshot snapshot;
};

std::expected<InstalledBaseDataMetadata, std::string> read_installed_metadata(const std::filesystem::path& path);

// Format version, then analysis rules version; both refusals carry the stale-data hint.
std::expected<void, std::string> check_installed_metadata_versions(std::string_view game,
                                                                   std::string_view game_version,
                                                                   const InstalledBaseDataMetadata& metadata);

// The decoded snapshot answers the request and was made under this program's analysis rules.
std::expected<void, std::string> check_snapshot_metadata_section(std::string_view game, std::string_view game_version,
                                                                 const BaseAnalysisSnapshot& snapshot);

// None when the snapshot of that version is not installed.
std::expected<std::optional<InstalledBaseSnapshotIdentity>, std::string> installed_base_snapshot_identity(
    std::string_view game, std::string_view game_version);

// As above; `after_read` runs after each read attempt (tests change the file there).
std::expected<std::optional<InstalledBaseSnapshotIdentity>, std::string> installed_base_snapshot_identity(
    std::string_view game, std::string_view game_version, const std::function<void()>& after_read);

// Yes when the path still names the identity's file with the same attributes.
std::expected<bool, std::string> check_snapshot_file_unchanged(const std::filesystem::path& path,
                                                               const InstalledBaseSnapshotIdentity& identity);

std::string identity_changed_error(std::string_view game, std::string_view game_version,
                                   const InstalledBaseSnapshotIdentity& identity);

std::expected<void, std::string> validate_installed_base_snapshot_identity(
    std::string_view game, std::string_view game_version, const InstalledBaseSnapshotIdentity& identity);

// The bytes of the identity's file, read through its kept handle; refused unless they have the
// identity's digest. Only a decode that cannot use the decoded file needs them.
std::expected<std::vector<std::uint8_t>, std::string> read_identified_bytes(const InstalledBaseSnapshotIdentity& identity);

// Decodes the identity's bytes (see above) through the decode cache.
std::expected<InstalledBaseSnapshot, std::string> load_installed_base_snapshot(
    std::string_view game, std::string_view game_version, const InstalledBaseSnapshotIdentity& identity,
    bool skip_revalidation);

// The shared lock of that version, held after the identity was re-validated under it.
std::expected<SnapshotLock, std::string> lock_validated_snapshot(std::string_view game, std::string_view game_version,
                                                                 const InstalledBaseSnapshotIdentity& identity);

}  // namespace kelm::game::eu4::base::snapshot
