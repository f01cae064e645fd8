/*
 * Writes and reads patches field by field: write_patch emits the variant index and has FieldWriter
 * write the held alternative, and read_patch takes the index back and has read_patch_fields
 * rebuild it. The two directions mirror each other by hand, so a change to the fields or to the
 * order of the alternatives has to be made in both. The writers are templates so that sizing and
 * writing follow the same code and agree on the layout. Readers leave errors in the BinaryReader,
 * which has to be checked before a result is used.
 */
#include "kelm/merge/address_patch/patch/patch_codec.h"

#include "kelm/game/eu4/script/parse_cache/entry.h"

namespace kelm::merge::address_patch::patch {

namespace cs = platform::cache_store;
namespace tree_codec = game::eu4::script::parse_cache;
using cs::BinaryReader;

namespace {

template <typename Out>
void write_patch_path(Out& out, const PatchPath& path) {
  cs::write_sequence(out, path, [](Out& o, const std::string& key) { o.text(key); });
}

PatchPath read_patch_path(BinaryReader& r) {
  return cs::read_sequence<std::string>(r, [](BinaryReader& in) { return in.text(); });
}

// One overload per alternative of ClausewitzPatch; std::visit does not compile if an alternative
// has no overload to take it. Every overload writes the path first, because the reader takes it
// before looking at the index.
template <typename Out>
struct FieldWriter {
  Out& out;
  void operator()(const SetValue& p) const {
    write_patch_path(out, p.path);
    out.text(p.key);
    tree_codec::write_value(out, p.old_value);
    tree_codec::write_value(out, p.new_value);
  }
  void operator()(const RemoveNode& p) const {
    write_patch_path(out, p.path);
    out.text(p.key);
    tree_codec::write_statement(out, p.removed);
  }
  void operator()(const InsertNode& p) const {
    write_patch_path(out, p.path);
    out.text(p.key);
    tree_codec::write_statement(out, p.statement);
  }
  void operator()(const AppendListItem& p) const {
    write_patch_path(out, p.path);
    out.text(p.key);
    tree_codec::write_value(out, p.value);
    write_list_item_target(out, p.target_occurrence);
  }
  void operator()(const RemoveListItem& p) const {
    write_patch_path(out, p.path);
    out.text(p.key);
    tree_codec::write_value(out, p.value);
    write_list_item_occurrence(out, p.source_occurrence);
  }
  void operator()(const ReplaceBlock& p) const {
    write_patch_path(out, p.path);
    out.text(p.key);
    tree_codec::write_statement(out, p.old_statement);
    tree_codec::write_statement(out, p.new_statement);
  }
  // Block items have no key, so the record goes from the path straight to the value, and the
  // reader's cases 6 and 7 skip the key as well.
  void operator()(const AppendBlockItem& p) const {
    write_patch_path(out, p.path);
    tree_codec::write_value(out, p.value);
  }
  void operator()(const RemoveBlockItem& p) const {
    write_patch_path(out, p.path);
    tree_codec::write_value(out, p.value);
  }
  void operator()(const Rename& p) const {
    write_patch_path(out, p.path);
    out.text(p.old_key);
    out.text(p.new_key);
  }
};

// Fields are read in declaration order into the braces of each variant.
ClausewitzPatch read_patch_fields(BinaryReader& r, std::uint32_t index) {
  // The path is common to all alternatives and is read once here; the cases below read only what
  // follows it.
  PatchPath path = read_patch_path(r);
  // The case numbers are positions in the variant, as patch.index() gave them when writing.
  // Reordering the alternatives without renumbering the cases would read one kind of patch as
  // another.
  switch (index) {
    case 0: {
      std::string key = r.text();
      AstValue old_value = tree_codec::read_value(r);
      // The last read may stand inside the braces because braced initializers are evaluated left
      // to right; the earlier fields are read into locals, so the stream order is plain.
      return SetValue{std::move(path), std::move(key), std::move(old_value), tree_codec::read_value(r)};
    }
    case 1: {
      std::string key = r.text();
      return RemoveNode{std::move(path), std::move(key), tree_codec::read_statement(r)};
    }
    case 2: {
      std::string key = r.text();
      return InsertNode{std::move(path), std::move(key), tree_codec::read_statement(r)};
    }
    case 3: {
      std::string key = r.text();
      AstValue value = tree_codec::read_value(r);
      return AppendListItem{std::move(path), std::move(key), std::move(value), read_list_item_target(r)};
    }
    case 4: {
      std::string key = r.text();
      AstValue value = tree_codec::read_value(r);
      return RemoveListItem{std::move(path), std::move(key), std::move(value), read_list_item_occurrence(r)};
    }
    case 5: {
      std::string key = r.text();
      AstStatement old_statement = tree_codec::read_statement(r);
      return ReplaceBlock{std::move(path), std::move(key), std::move(old_statement), tree_codec::read_statement(r)};
    }
    case 6: return AppendBlockItem{std::move(path), tree_codec::read_value(r)};
    case 7: return RemoveBlockItem{std::move(path), tree_codec::read_value(r)};
    // Rename, the alternative after 7. A further alternative needs its own case above, or its
    // records would be read as renames.
    default: {
      std::string old_key = r.text();
      return Rename{std::move(path), std::move(old_key), r.text()};
    }
  }
}

}  // namespace

template <typename Out>
void write_list_item_target(Out& out, const ListItemTarget& target) {
  out.u64(target.identity_ordinal);
  out.u64(target.insertion.source_slot);
  out.u64(target.insertion.target_ordinal);
}

template <typename Out>
void write_list_item_occurrence(Out& out, const ListItemOccurrence& occurrence) {
  out.u64(occurrence.identity_ordinal);
  out.u64(occurrence.source_ordinal);
}

template <typename Out>
void write_patch(Out& out, const ClausewitzPatch& patch) {
  // The index goes first because the reader needs it to know which fields follow.
  out.variant(static_cast<std::uint32_t>(patch.index()));
  std::visit(FieldWriter<Out>{out}, patch);
}

template <typename Out>
void write_patches(Out& out, const std::vector<ClausewitzPatch>& patches) {
  cs::write_sequence(out, patches, [](Out& o, const ClausewitzPatch& p) { write_patch(o, p); });
}

// The template bodies exist only in this source file, so the two output types are instantiated
// here for other callers. Another output type would compile against the header but fail to link
// without a line of its own.
template void write_patch<cs::BinarySizer>(cs::BinarySizer&, const ClausewitzPatch&);
template void write_patch<cs::BinaryWriter>(cs::BinaryWriter&, const ClausewitzPatch&);
template void write_patches<cs::BinarySizer>(cs::BinarySizer&, const std::vector<ClausewitzPatch>&);
template void write_patches<cs::BinaryWriter>(cs::BinaryWriter&, const std::vector<ClausewitzPatch>&);
template void write_list_item_target<cs::BinarySizer>(cs::BinarySizer&, const ListItemTarget&);
template void write_list_item_target<cs::BinaryWriter>(cs::BinaryWriter&, const ListItemTarget&);
template void write_list_item_occurrence<cs::BinarySizer>(cs::BinarySizer&, const ListItemOccurrence&);
template void write_list_item_occurrence<cs::BinaryWriter>(cs::BinaryWriter&, const ListItemOccurrence&);

// The read order has to match write_list_item_target: all three fields are u64, so a swap would go
// unnoticed by the decoder.
ListItemTarget read_list_item_target(BinaryReader& r) {
  ListItemTarget out;
  out.identity_ordinal = r.u64();
  out.insertion.source_slot = r.u64();
  out.insertion.target_ordinal = r.u64();
  return out;
}

ListItemOccurrence read_list_item_occurrence(BinaryReader& r) {
  ListItemOccurrence out;
  out.identity_ordinal = r.u64();
  out.source_ordinal = r.u64();
  return out;
}

ClausewitzPatch read_patch(BinaryReader& r) {
  const std::uint32_t index = r.variant(kPatchVariantCount);
  // After a failed index there is no telling which fields follow, so nothing more is read. An
  // error further on, inside the fields, is not tested here and stays in the reader for the
  // caller.
  if (!r.ok()) return SetValue{};
  return read_patch_fields(r, index);
}

std::vector<ClausewitzPatch> read_patches(BinaryReader& r) {
  return cs::read_sequence<ClausewitzPatch>(r, [](BinaryReader& in) { return read_patch(in); });
}

// The generic lambda accepts either output type, so one body serves for both sizing and writing.
cs::Bytes encode_patch(const ClausewitzPatch& patch) {
  return cs::encode_record([&](auto& out) { write_patch(out, patch); });
}

// The error comes back in the result here, whereas direct callers of read_patch must ask the
// reader themselves.
std::expected<ClausewitzPatch, cs::DecodeError> decode_patch(cs::ByteView bytes) {
  return cs::decode_record<ClausewitzPatch>(bytes, [](BinaryReader& r) { return read_patch(r); });
}

}  // namespace kelm::merge::address_patch::patch
