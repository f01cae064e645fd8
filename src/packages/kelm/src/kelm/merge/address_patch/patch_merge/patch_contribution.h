#pragma once
// One patch with its author: what the resolution of one address receives per mod.

#include <cstdint>
#include <string>

#include "kelm/merge/address_patch/patch/clausewitz_patch.h"

namespace kelm::merge::address_patch::patch_merge {

struct PatchContribution {
  std::string mod_id;
  patch::ClausewitzPatch patch;
  // The author's position in the playset; smaller sorts first, a mod without one carries the
  // largest value.
  std::uint64_t precedence = 0;
  friend bool operator==(const PatchContribution&, const PatchContribution&) = default;
};

}  // namespace kelm::merge::address_patch::patch_merge
