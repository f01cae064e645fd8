#pragma once
// Turns the bytes of snapshot.bin back into a base analysis snapshot, refusing anything it
// cannot trust: another format version, a section whose bytes miss their digest, a section that
// does not inflate or read, a missing section, an invalid or repeated inventory path.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"
#include "kelm/game/eu4/base/snapshot/wire_bundle.h"

namespace kelm::platform::gzip {
class AlignedBytes;
}

namespace kelm::game::eu4::base::snapshot {

// The most a section may inflate to (an archive's offsets are signed 32-bit).
inline constexpr std::uint64_t kMaxSectionArchiveBytes = std::uint64_t{1} << 31;

std::expected<BaseAnalysisSnapshot, std::string> decode_snapshot_bundle(std::span<const std::uint8_t> bytes);

// The uncompressed archive of every section, in section order, and what keeps each one's bytes
// alive (its inflated buffer, or the mapped file that holds them all).
struct SectionArchives {
  std::array<std::span<const std::uint8_t>, kSectionCount> archives;
  std::array<std::shared_ptr<const void>, kSectionCount> keepers;
  // The inflated buffer among the keepers, if the archive is one; none for a mapped file.
  std::array<const platform::gzip::AlignedBytes*, kSectionCount> inflated{};
};

// The first half of decoding: the bundle's format version, then every section verified against
// its digest and inflated (of a repeated name the last is kept). Records are not read.
std::expected<SectionArchives, std::string> inflate_snapshot_sections(std::span<const std::uint8_t> bytes,
                                                                      std::uint64_t max_section_bytes);

// The second half: every section validated and read, the inventory checked. The parsed scripts
// borrow from the archives rather than being copied.
std::expected<BaseAnalysisSnapshot, std::string> read_snapshot_sections(const SectionArchives& sections);

// The same for the archives of a decoded file whose checksums hold: its record sections were
// read and checked whole before the file was written, so they are left in place (`mapped_index`)
// rather than read again.
std::expected<BaseAnalysisSnapshot, std::string> read_mapped_snapshot_sections(const SectionArchives& sections);

// Drops the record lists of `s`, read from the archives `from`, and reads them from the same
// sections of `to` (the decoded file written from them) instead; the parsed scripts borrow from
// `to` too.
void leave_records_in(BaseAnalysisSnapshot& s, const SectionArchives& from, const SectionArchives& to);

// As above with a smaller inflate limit, for tests of oversized sections.
std::expected<BaseAnalysisSnapshot, std::string> decode_snapshot_bundle(std::span<const std::uint8_t> bytes,
                                                                        std::uint64_t max_section_bytes);

}  // namespace kelm::game::eu4::base::snapshot
