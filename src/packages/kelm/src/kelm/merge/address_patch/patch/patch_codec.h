#pragma once
// Binary form of address patches, in the compact record encoding of the caches: the per-mod diff
// records, the merge-base key digest and the byte part of the patch sort key are made of it.
// Values and statements keep their spans. Decoding is strict: a damaged record is an error,
// never a partial patch.

#include <expected>
#include <vector>

#include "kelm/merge/address_patch/patch/clausewitz_patch.h"
#include "kelm/platform/cache_store/codec.h"

namespace kelm::merge::address_patch::patch {

// `Out` is `BinarySizer` or `BinaryWriter`. A patch is its u32 variant index, then the fields
// of the variant in declaration order.
template <typename Out>
void write_patch(Out& out, const ClausewitzPatch& patch);
template <typename Out>
void write_patches(Out& out, const std::vector<ClausewitzPatch>& patches);
template <typename Out>
void write_list_item_target(Out& out, const ListItemTarget& target);
template <typename Out>
void write_list_item_occurrence(Out& out, const ListItemOccurrence& occurrence);

// On failure the reader holds the first error and the result is a placeholder.
ClausewitzPatch read_patch(platform::cache_store::BinaryReader& reader);
std::vector<ClausewitzPatch> read_patches(platform::cache_store::BinaryReader& reader);
ListItemTarget read_list_item_target(platform::cache_store::BinaryReader& reader);
ListItemOccurrence read_list_item_occurrence(platform::cache_store::BinaryReader& reader);

platform::cache_store::Bytes encode_patch(const ClausewitzPatch& patch);
std::expected<ClausewitzPatch, platform::cache_store::DecodeError> decode_patch(platform::cache_store::ByteView bytes);

}  // namespace kelm::merge::address_patch::patch
