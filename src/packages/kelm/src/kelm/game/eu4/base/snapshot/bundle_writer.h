#pragma once
// Writes the four files of a snapshot bundle into a directory the user names: what an
// installation would put under the data root, anywhere and without the snapshot lock.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "kelm/game/eu4/base/snapshot/bundle_files.h"

namespace kelm::game::eu4::base::snapshot {

struct SnapshotBundlePaths {
  std::filesystem::path snapshot;
  std::filesystem::path metadata;
  std::filesystem::path coverage;
};

// Bytes that do not decode, miss the expected digest or carry other analysis rules are refused
// before the directory is created. Each file is replaced whole; other files stay.
std::expected<SnapshotBundlePaths, std::string> write_snapshot_bundle(std::span<const std::uint8_t> bytes,
                                                                      const std::filesystem::path& output_dir,
                                                                      BaseDataSource source,
                                                                      std::optional<std::string> asset_name,
                                                                      std::optional<std::string> expected_sha256);

// Creates the directory with its missing parents: "failed to create output directory {}: {}".
std::expected<void, std::string> create_output_dir(const std::filesystem::path& dir);

}  // namespace kelm::game::eu4::base::snapshot
