#pragma once
// The total order of patches that the sibling and block merges emit in: by where a patch acts,
// then renames before removals before changes before insertions, then by its bytes.

#include <compare>
#include <cstdint>
#include <string>

#include "kelm/merge/address_patch/patch/clausewitz_patch.h"
#include "kelm/platform/cache_store/codec.h"

namespace kelm::merge::address_patch::patch {

// Rename 0, RemoveNode 1, RemoveListItem 2, RemoveBlockItem 3, SetValue 4, ReplaceBlock 5,
// InsertNode 6, AppendListItem 7, AppendBlockItem 8.
std::uint8_t patch_kind_rank(const ClausewitzPatch& patch);

struct PatchSortKey {
  PatchPath path;
  // The patch's key; empty for block items; old key, a NUL byte and new key for a rename.
  std::string key;
  std::uint8_t rank = 0;
  platform::cache_store::Bytes bytes;  // the patch's binary encoding
  friend auto operator<=>(const PatchSortKey&, const PatchSortKey&) = default;
  friend bool operator==(const PatchSortKey&, const PatchSortKey&) = default;
};

PatchSortKey patch_sort_key(const ClausewitzPatch& patch);

}  // namespace kelm::merge::address_patch::patch
