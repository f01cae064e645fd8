/*
 * Each section is laid out, compressed and hashed by `encode_section`, and `encode_snapshot` joins
 * the results into one bundle in slot order. Archive bytes flow through `GzipSectionSink` into a
 * growing payload, and the digest is taken from the finished payload. Five sections are encoded
 * side by side and the parsed scripts after them; each writes only its own result slot. Counters
 * are set only once every section has succeeded.
 */
#include "kelm/game/eu4/base/snapshot/snapshot_encoder.h"

#include <fmt/format.h>
#include <tbb/parallel_invoke.h>

#include <array>
#include <chrono>
#include <optional>

#include "kelm/game/eu4/base/snapshot/data_layout.h"
#include "kelm/game/eu4/base/snapshot/section_archive.h"
#include "kelm/platform/gzip/parallel_deflate.h"
#include "kelm/platform/hash/sha256.h"

namespace kelm::game::eu4::base::snapshot {

namespace {

// Shared by the streaming sink and `gzip_bytes`, so both write members of the same kind. The OS
// byte 0xFF means "unknown" in a gzip header, so the output does not name the platform it was
// built on.
platform::gzip::GzipMemberOptions section_gzip_options() {
  // Independent pieces let every later decode inflate a section on all cores, for about 1% more
  // bytes; any gzip reader still reads the member as one stream.
  return platform::gzip::GzipMemberOptions{.level = kSectionGzipLevel, .os = 0xFF, .independent_pieces = true};
}

using SectionResult = std::expected<std::pair<SnapshotWireSection, EncodedSectionStats>, std::string>;

// The cast truncates, so 1.9 ms counts as 1.
std::uint64_t elapsed_millis(std::chrono::steady_clock::time_point since) {
  const auto d = std::chrono::steady_clock::now() - since;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

// The decoder compares this text with the recorded digest, so a change to its form would make
// existing bundles fail verification.
std::string sha256_hex(std::span<const std::uint8_t> bytes) { return platform::hash::sha256_hex(bytes); }

std::expected<std::vector<std::uint8_t>, std::string> gzip_bytes(std::span<const std::uint8_t> bytes) {
  auto out = platform::gzip::deflate_member(bytes, section_gzip_options());
  if (!out) return std::unexpected(fmt::format("gzip write failed: {}", out.error()));
  return std::move(*out);
}

namespace {

// Feeds an archive straight into the section's gzip member, keeping the first compression error
// apart from the archive's own.
class GzipSectionSink final : public platform::archive::ByteSink {
 public:
  // The callback holds `payload` by reference, so the vector must outlive the sink.
  explicit GzipSectionSink(std::vector<std::uint8_t>& payload)
      : gzip_(section_gzip_options(), [&payload](std::span<const std::uint8_t> bytes) -> std::expected<void, std::string> {
          payload.insert(payload.end(), bytes.begin(), bytes.end());
          return {};
        }) {}
  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) override { return keep(gzip_.write(bytes)); }
  // Not part of `ByteSink`, so the archive writer cannot call it: the owner must, after the last
  // write, or the gzip member stays incomplete.
  std::expected<void, std::string> finish() { return keep(gzip_.finish()); }
  const std::optional<std::string>& gzip_error() const { return gzip_error_; }

 private:
  // Passes every result on unchanged and remembers only the first error, so a later one cannot
  // hide the cause.
  std::expected<void, std::string> keep(std::expected<void, std::string> result) {
    if (!result && !gzip_error_) gzip_error_ = result.error();
    return result;
  }
  platform::gzip::GzipMemberWriter gzip_;
  std::optional<std::string> gzip_error_;
};

}  // namespace

SectionResult encode_section(SnapshotWireSectionName section, const BaseAnalysisSnapshot& snapshot) {
  const std::string_view name = section_name_text(section);
  const auto start = std::chrono::steady_clock::now();
  // The archive is compressed while it is written, so it never exists whole in memory.
  std::vector<std::uint8_t> payload;
  GzipSectionSink gzip(payload);
  auto archived = archive_section(section, snapshot, gzip);
  std::expected<void, std::string> finished;
  // Runs only after a complete archive. A failure here reaches the check below through
  // `gzip_error()`.
  if (archived) finished = gzip.finish();
  // Tested before `archived`, because a failed gzip write may also surface as the archive's error
  // and would then be reported as a serialization failure.
  if (gzip.gzip_error()) {
    return std::unexpected(fmt::format("failed to compress base data section {}: gzip write failed: {}", name, *gzip.gzip_error()));
  }
  if (!archived) return std::unexpected(fmt::format("failed to serialize base data section {}: {}", name, archived.error()));
  // Taken before hashing, so the time covers archiving and compression but not the digest.
  const std::uint64_t elapsed_ms = elapsed_millis(start);
  // Braced initializers are evaluated left to right, so the digest and size are read before
  // `payload` is moved away; the move must stay last.
  SnapshotWireSection wire{section, sha256_hex(payload), *archived, payload.size(), std::move(payload)};
  EncodedSectionStats stats{std::string(name), elapsed_ms, wire.uncompressed_bytes, wire.compressed_bytes, wire.sha256};
  return std::pair{std::move(wire), std::move(stats)};
}

std::expected<EncodedSnapshot, std::string> encode_snapshot(BaseBuildObserver& observer,
                                                            const BaseAnalysisSnapshot& snapshot) {
  return observer.run_stage("encode_snapshot", [&](StageCounts& counts) -> std::expected<EncodedSnapshot, std::string> {
    std::array<std::optional<SectionResult>, kSectionCount> results;
    auto run = [&](SnapshotWireSectionName s) {
      // `s` is captured by value because the parameter of `run` is gone by the time the task runs.
      return [&, s] { results[static_cast<std::size_t>(s)].emplace(encode_section(s, snapshot)); };
    };
    using enum SnapshotWireSectionName;
    tbb::parallel_invoke([&] { tbb::parallel_invoke(run(Metadata), run(InventoryDocuments)); },
                         [&] {
                           tbb::parallel_invoke(run(SymbolScope), [&] {
                             tbb::parallel_invoke(run(LocalisationUiResources), run(StructuredData));
                           });
                         });
    // The other five are done by now, so every slot is filled before the loops below dereference
    // it.
    run(ParsedScripts)();

    SnapshotWireBundle bundle{std::string(kSnapshotFormatVersion), snapshot.game, snapshot.game_version, {}};
    EncodedSnapshot encoded;
    bundle.sections.reserve(kSectionCount);
    encoded.sections.reserve(kSectionCount);
    // If slots 1 and 4 both failed, the error of slot 1 is returned and no counter has been set.
    for (auto& result : results) {
      if (!*result) return std::unexpected(std::move(result->error()));
    }
    std::uint64_t uncompressed = 0;
    for (auto& result : results) {
      // One dereference opens the optional, the other the expected. Sizes and names are read
      // before both halves are moved out.
      auto& [wire, stats] = **result;
      uncompressed += wire.uncompressed_bytes;
      counts[fmt::format("{}_compressed_bytes", sanitize_counter_name(stats.name))] = wire.compressed_bytes;
      bundle.sections.push_back(std::move(wire));
      encoded.sections.push_back(std::move(stats));
    }
    encoded.bytes = encode_wire_bundle(bundle);
    counts["encoded_size_bytes"] = encoded.bytes.size();
    counts["uncompressed_size_bytes"] = uncompressed;
    counts["section_count"] = kSectionCount;
    return encoded;
  });
}

}  // namespace kelm::game::eu4::base::snapshot
