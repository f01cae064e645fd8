#pragma once
// Installing encoded snapshot bytes under the data root: the bytes are proven first (digest,
// full decode, expected identity), then, under the exclusive lock of their game version, the
// four files are written into a fresh staging directory that replaces the installed one in one
// step, so a failed installation leaves the previous one as it was.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "kelm/game/eu4/base/snapshot/bundle_files.h"
#include "kelm/game/eu4/base/snapshot/decode_cache.h"
#include "kelm/game/eu4/base/snapshot/installed_identity.h"

namespace kelm::game::eu4::base::snapshot {

struct EncodedSnapshotExpectations {
  std::optional<std::string> game;
  std::optional<std::string> game_version;
  std::optional<std::string> analysis_rules_version;
  std::optional<std::string> sha256;
};

struct VerifiedEncodedSnapshot {
  std::string sha256;
  std::span<const std::uint8_t> bytes;  // the caller's, not copied
  SharedSnapshot snapshot;
};

std::expected<VerifiedEncodedSnapshot, std::string> verify_encoded_snapshot(
    std::span<const std::uint8_t> bytes, const EncodedSnapshotExpectations& expectations);

// Points at which tests make an installation fail after the files were staged.
struct InstallFaults {
  std::function<std::expected<void, std::string>()> after_staging;
};

std::expected<InstalledBaseSnapshot, std::string> install_encoded_snapshot(
    std::span<const std::uint8_t> bytes, BaseDataSource source, std::optional<std::string> asset_name,
    const EncodedSnapshotExpectations& expectations, const InstallFaults& faults = {});

std::expected<InstalledBaseSnapshot, std::string> install_built_snapshot(std::span<const std::uint8_t> bytes,
                                                                         BaseDataSource source,
                                                                         std::optional<std::string> asset_name,
                                                                         std::optional<std::string> expected_sha256);

}  // namespace kelm::game::eu4::base::snapshot
