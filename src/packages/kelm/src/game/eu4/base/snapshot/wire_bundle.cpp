/*
 * Converts the section container of a snapshot to and from bytes. Encoding and decoding mirror
 * each other: three texts, then the sequence of sections, each with its name as a number, digest,
 * two sizes and payload. The order of the reads has to match the order of the writes exactly. The
 * digest and sizes are passed on as stored and are not compared with the payload here.
 */
#include "game/eu4/base/snapshot/wire_bundle.h"

namespace kelm::game::eu4::base::snapshot {

namespace cs = platform::cache_store;

namespace {

template <typename Out>
void write_section(Out& out, const SnapshotWireSection& s) {
  out.variant(static_cast<std::uint32_t>(s.name));
  out.text(s.sha256);
  out.u64(s.uncompressed_bytes);
  out.u64(s.compressed_bytes);
  out.bytes(s.payload);
}

SnapshotWireSection read_section(cs::BinaryReader& r) {
  SnapshotWireSection s;
  // The cast relies on the number lying below kSectionCount, so that count has to grow together
  // with the enum.
  s.name = static_cast<SnapshotWireSectionName>(r.variant(kSectionCount));
  s.sha256 = r.text();
  s.uncompressed_bytes = r.u64();
  s.compressed_bytes = r.u64();
  s.payload = r.bytes();
  return s;
}

}  // namespace

std::string_view section_name_text(SnapshotWireSectionName name) {
  switch (name) {
    case SnapshotWireSectionName::Metadata:
      return "metadata";
    case SnapshotWireSectionName::InventoryDocuments:
      return "inventory_documents";
    case SnapshotWireSectionName::SymbolScope:
      return "symbol_scope";
    case SnapshotWireSectionName::LocalisationUiResources:
      return "localisation_ui_resources";
    case SnapshotWireSectionName::StructuredData:
      return "structured_data";
    case SnapshotWireSectionName::ParsedScripts:
      return "parsed_scripts";
  }
  // Reached only by a value outside the six names, such as a number cast to the enum.
  return "unknown";
}

cs::Bytes encode_wire_bundle(const SnapshotWireBundle& bundle) {
  return cs::encode_record([&](auto& out) {
    using Out = std::remove_reference_t<decltype(out)>;
    out.text(bundle.format_version);
    out.text(bundle.game);
    out.text(bundle.game_version);
    cs::write_sequence(out, bundle.sections, [](Out& o, const SnapshotWireSection& s) { write_section(o, s); });
  });
}

std::expected<SnapshotWireBundle, cs::DecodeError> decode_wire_bundle(cs::ByteView bytes) {
  return cs::decode_record<SnapshotWireBundle>(bytes, [](cs::BinaryReader& r) {
    SnapshotWireBundle b;
    b.format_version = r.text();
    b.game = r.text();
    b.game_version = r.text();
    b.sections = cs::read_sequence<SnapshotWireSection>(r, read_section);
    return b;
  });
}

}  // namespace kelm::game::eu4::base::snapshot
