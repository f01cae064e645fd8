/*
 * Converts the two cache records to bytes and back. Each encoder has a decoder that reads the same
 * fields in the same order, with the key strings first and the payload last, written by the codec
 * of its own type. The calls pass no field names, so order alone gives a value its meaning.
 */
#include "kelm/merge/address_patch/cache/stored_records.h"

#include "kelm/game/eu4/script/parse_cache/entry.h"
#include "kelm/merge/address_patch/patch/patch_codec.h"

namespace kelm::merge::address_patch::cache {

namespace cs = platform::cache_store;
namespace tree_codec = game::eu4::script::parse_cache;

cs::Bytes encode_stored_dag_base(const StoredDagBase& r) {
  return cs::encode_record([&](auto& out) {
    out.text(r.cache_version);
    out.text(r.deps_hash);
    out.text(r.file_path);
    out.text(r.kelm_version);
    out.text(r.game_version);
    tree_codec::write_statements(out, r.statements);
  });
}

std::expected<StoredDagBase, cs::DecodeError> decode_stored_dag_base(cs::ByteView bytes) {
  return cs::decode_record<StoredDagBase>(bytes, [](cs::BinaryReader& in) {
    StoredDagBase r;
    // Must mirror the encoder line by line: all key fields are strings, so a swap would go
    // unnoticed by the types. A changed layout needs a new kCacheVersion, which leads lookups away
    // from files in the old one.
    r.cache_version = in.text();
    r.deps_hash = in.text();
    r.file_path = in.text();
    r.kelm_version = in.text();
    r.game_version = in.text();
    r.statements = tree_codec::read_statements(in);
    return r;
  });
}

cs::Bytes encode_stored_mod_diff(const StoredModDiff& r) {
  return cs::encode_record([&](auto& out) {
    out.text(r.cache_version);
    out.text(r.target_path);
    out.text(r.mod_hash);
    out.text(r.vanilla_hash);
    out.text(r.kelm_version);
    out.text(r.game_version);
    patch::write_patches(out, r.patches);
  });
}

std::expected<StoredModDiff, cs::DecodeError> decode_stored_mod_diff(cs::ByteView bytes) {
  return cs::decode_record<StoredModDiff>(bytes, [](cs::BinaryReader& in) {
    StoredModDiff r;
    // The same pairing rule applies, with encode_stored_mod_diff.
    r.cache_version = in.text();
    r.target_path = in.text();
    r.mod_hash = in.text();
    r.vanilla_hash = in.text();
    r.kelm_version = in.text();
    r.game_version = in.text();
    r.patches = patch::read_patches(in);
    return r;
  });
}

}  // namespace kelm::merge::address_patch::cache
