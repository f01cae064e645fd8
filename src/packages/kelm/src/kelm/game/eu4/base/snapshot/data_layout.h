#pragma once
// Where installed base data lives and how it is guarded: the data root, one directory per game
// and sanitised game version, the advisory lock file beside it, the release asset name and the
// hint that every refusal of installed data ends with.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "kelm/platform/fs/lock.h"

namespace kelm::game::eu4::base::snapshot {

// Format version of snapshot.bin, metadata.json, the vocabulary and release manifests.
inline constexpr std::string_view kSnapshotFormatVersion = "0.0.21";
// The program version recorded as `generated_by_cli_version`.
inline constexpr std::string_view kGeneratedByCliVersion = "0.0.2";

// `KELM_DATA_DIR` verbatim (the empty text included), else the per-user data directory joined
// with kelm/data. Creates nothing.
std::filesystem::path data_root();

// ASCII letters and digits, '-', '.' and '_' stay; every other character (one per code point)
// becomes '_'; the empty text becomes "unknown".
std::string sanitize_version_component(std::string_view version);

// A sanitised version made only of dots would name the game directory itself or a parent.
bool is_dot_only_version(std::string_view sanitised);

// <data root>/<game>/<sanitised version>. Refuses a version that sanitises to dots only.
std::expected<std::filesystem::path, std::string> installed_data_dir(std::string_view game,
                                                                     std::string_view game_version);

// <data root>/<game>/.snapshot-<sanitised version>.lock
std::filesystem::path snapshot_lock_path(std::string_view game, std::string_view game_version);

// The open lock file of one game version; the lock lasts as long as the object.
class SnapshotLock {
 public:
  explicit SnapshotLock(platform::fs::FileLock lock) : lock_(std::move(lock)) {}
  const std::filesystem::path& path() const { return lock_.path(); }
  bool exclusive() const { return lock_.mode() == platform::fs::LockMode::Exclusive; }

 private:
  platform::fs::FileLock lock_;
};

// Creates the game directory, opens (creating) the lock file and waits for the lock.
std::expected<SnapshotLock, std::string> acquire_snapshot_lock(std::string_view game, std::string_view game_version,
                                                               bool exclusive);

// "kelm-{game}-base-snapshot-{sanitised version}.bin"
std::string release_asset_name(std::string_view game, std::string_view game_version);

// "v0.0.2"
std::string default_release_tag();

// The caller's message followed by the reinstall and rebuild commands, and a note on the CWT
// schema override when KELM_CWTOOLS_SCHEMA_DIR is set.
std::string stale_base_data_error(std::string_view game, std::string_view game_version, std::string_view message);

}  // namespace kelm::game::eu4::base::snapshot
