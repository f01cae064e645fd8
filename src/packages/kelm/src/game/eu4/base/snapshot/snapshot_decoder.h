#pragma once
// Turns the bytes of snapshot.bin back into a base analysis snapshot, refusing anything it
// cannot trust: another format version, a section whose bytes miss their digest, a section that
// does not inflate or read, a missing section, an invalid or repeated inventory path.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "game/eu4/base/snapshot/base_analysis_snapshot.h"

namespace kelm::game::eu4::base::snapshot {

// The most a section may inflate to (an archive's offsets are signed 32-bit).
inline constexpr std::uint64_t kMaxSectionArchiveBytes = std::uint64_t{1} << 31;

std::expected<BaseAnalysisSnapshot, std::string> decode_snapshot_bundle(std::span<const std::uint8_t> bytes);

// As above with a smaller inflate limit, for tests of oversized sections.
std::expected<BaseAnalysisSnapshot, std::string> decode_snapshot_bundle(std::span<const std::uint8_t> bytes,
                                                                        std::uint64_t max_section_bytes);

}  // namespace kelm::game::eu4::base::snapshot
