#pragma once
// The byte format of snapshot.bin: a bundle of six named sections, each a gzip member holding
// one archive, with the SHA-256 of the compressed bytes and both sizes, written with the compact
// binary record encoding.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/platform/cache_store/codec.h"

namespace kelm::game::eu4::base::snapshot {

enum class SnapshotWireSectionName : std::uint32_t {
  Metadata = 0,
  InventoryDocuments = 1,
  SymbolScope = 2,
  LocalisationUiResources = 3,
  StructuredData = 4,
  ParsedScripts = 5,
};
inline constexpr std::size_t kSectionCount = 6;

inline constexpr std::array<SnapshotWireSectionName, kSectionCount> kAllSections = {
    SnapshotWireSectionName::Metadata,       SnapshotWireSectionName::InventoryDocuments,
    SnapshotWireSectionName::SymbolScope,    SnapshotWireSectionName::LocalisationUiResources,
    SnapshotWireSectionName::StructuredData, SnapshotWireSectionName::ParsedScripts,
};

// "metadata", "inventory_documents", ...: the names used in messages and counters.
std::string_view section_name_text(SnapshotWireSectionName name);

// A section whose payload is held (`SnapshotWireSection`, what the encoder makes) or a view into
// the bytes the bundle was read from (`SnapshotWireSectionView`, what decoding reads: each
// payload is inflated once and none is kept).
template <typename Payload>
struct BasicSnapshotWireSection {
  SnapshotWireSectionName name = SnapshotWireSectionName::Metadata;
  std::string sha256;  // of `payload`, 64 lowercase hex digits
  std::uint64_t uncompressed_bytes = 0;
  std::uint64_t compressed_bytes = 0;
  Payload payload;
  // Held payloads only: a view has no equality.
  friend bool operator==(const BasicSnapshotWireSection&, const BasicSnapshotWireSection&) = default;
};
using SnapshotWireSection = BasicSnapshotWireSection<std::vector<std::uint8_t>>;
using SnapshotWireSectionView = BasicSnapshotWireSection<platform::cache_store::ByteView>;

template <typename Section>
struct BasicSnapshotWireBundle {
  std::string format_version;
  std::string game;
  std::string game_version;
  std::vector<Section> sections;
  friend bool operator==(const BasicSnapshotWireBundle&, const BasicSnapshotWireBundle&) = default;
};
using SnapshotWireBundle = BasicSnapshotWireBundle<SnapshotWireSection>;
using SnapshotWireBundleView = BasicSnapshotWireBundle<SnapshotWireSectionView>;

// Sized exactly, then written once.
platform::cache_store::Bytes encode_wire_bundle(const SnapshotWireBundle& bundle);
std::expected<SnapshotWireBundle, platform::cache_store::DecodeError> decode_wire_bundle(
    platform::cache_store::ByteView bytes);
// The same, its payloads views into `bytes`.
std::expected<SnapshotWireBundleView, platform::cache_store::DecodeError> decode_wire_bundle_view(
    platform::cache_store::ByteView bytes);

}  // namespace kelm::game::eu4::base::snapshot
