/*
 * Turns a snapshot bundle into one binary record and back. Encoding writes three header texts and
 * then the section sequence; decoding reads the same fields in the same order, so both sides must
 * change together. The view decoder does the parsing, and the owning decoder calls it and then
 * copies each payload out of the input. Hashes and sizes are carried as stored data and are not
 * compared with the payloads here.
 */
#include "kelm/game/eu4/base/snapshot/wire_bundle.h"

namespace kelm::game::eu4::base::snapshot {

namespace cs = platform::cache_store;

namespace {

template <typename Out>
void write_section(Out& out, const SnapshotWireSection& s) {
  // The enum's numeric value goes on the wire, so renumbering the names changes what already
  // written bundles mean.
  out.variant(static_cast<std::uint32_t>(s.name));
  out.text(s.sha256);
  out.u64(s.uncompressed_bytes);
  out.u64(s.compressed_bytes);
  out.bytes(s.payload);
}

SnapshotWireSectionView read_section(cs::BinaryReader& r) {
  SnapshotWireSectionView s;
  s.name = static_cast<SnapshotWireSectionName>(r.variant(kSectionCount));
  s.sha256 = r.text();
  s.uncompressed_bytes = r.u64();
  s.compressed_bytes = r.u64();
  // Refers to the input bytes instead of copying them, so those bytes must outlive the section
  // view.
  s.payload = r.bytes_view();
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
  // Reached only by a value outside the enumerators, since each of the six returns above.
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

std::expected<SnapshotWireBundleView, cs::DecodeError> decode_wire_bundle_view(cs::ByteView bytes) {
  return cs::decode_record<SnapshotWireBundleView>(bytes, [](cs::BinaryReader& r) {
    SnapshotWireBundleView b;
    b.format_version = r.text();
    b.game = r.text();
    b.game_version = r.text();
    b.sections = cs::read_sequence<SnapshotWireSectionView>(r, read_section);
    return b;
  });
}

std::expected<SnapshotWireBundle, cs::DecodeError> decode_wire_bundle(cs::ByteView bytes) {
  auto view = decode_wire_bundle_view(bytes);
  if (!view) return std::unexpected(std::move(view.error()));
  SnapshotWireBundle b{std::move(view->format_version), std::move(view->game), std::move(view->game_version), {}};
  for (auto& s : view->sections) {
    // The payload is copied here, which frees the result from the lifetime of `bytes`; the texts
    // are already owned and can be moved.
    b.sections.push_back({s.name, std::move(s.sha256), s.uncompressed_bytes, s.compressed_bytes,
                          std::vector<std::uint8_t>(s.payload.begin(), s.payload.end())});
  }
  return b;
}

}  // namespace kelm::game::eu4::base::snapshot
