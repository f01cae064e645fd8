#pragma once
// The "encode_snapshot" stage: each of the six sections archived, gzip-compressed and hashed,
// five of them in parallel, then wrapped in one wire bundle.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"
#include "kelm/game/eu4/base/snapshot/build_observer.h"
#include "kelm/game/eu4/base/snapshot/wire_bundle.h"

namespace kelm::game::eu4::base::snapshot {

inline constexpr int kSectionGzipLevel = 6;

struct EncodedSnapshot {
  std::vector<std::uint8_t> bytes;
  std::vector<EncodedSectionStats> sections;
};

// SHA-256 as 64 lowercase hex digits.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// One gzip member at level 6 with the fixed header; "gzip write failed: {}" on failure.
std::expected<std::vector<std::uint8_t>, std::string> gzip_bytes(std::span<const std::uint8_t> bytes);

std::expected<std::pair<SnapshotWireSection, EncodedSectionStats>, std::string> encode_section(
    SnapshotWireSectionName section, const BaseAnalysisSnapshot& snapshot);

// Runs the stage on `observer`; returns the bundle bytes and per-section statistics.
std::expected<EncodedSnapshot, std::string> encode_snapshot(BaseBuildObserver& observer,
                                                            const BaseAnalysisSnapshot& snapshot);

}  // namespace kelm::game::eu4::base::snapshot
