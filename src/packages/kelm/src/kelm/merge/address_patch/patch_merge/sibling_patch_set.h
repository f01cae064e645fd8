#pragma once
// One sibling mod's input to the sibling merge: its patches against the base the siblings
// share.

#include <cstdint>
#include <string>
#include <vector>

#include "kelm/merge/address_patch/patch/clausewitz_patch.h"

namespace kelm::merge::address_patch::patch_merge {

struct SiblingPatchSet {
  std::string mod_id;
  // The mod's position in the playset; smaller sorts first, a mod without one carries the
  // largest value.
  std::uint64_t precedence = 0;
  std::vector<patch::ClausewitzPatch> patches;  // in the order they were computed
  friend bool operator==(const SiblingPatchSet&, const SiblingPatchSet&) = default;
};

}  // namespace kelm::merge::address_patch::patch_merge
