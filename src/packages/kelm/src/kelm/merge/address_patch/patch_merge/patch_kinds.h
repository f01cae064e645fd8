#pragma once
// Patches of different kinds that several mods aim at one node through different addresses (an
// insertion keyed by its content beside a value change of the same key, say): no address sees
// the clash, so it is checked per node before the addresses are resolved.

#include <span>
#include <vector>

#include "kelm/merge/address_patch/patch_merge/sibling_merge_outcome.h"
#include "kelm/merge/address_patch/patch_merge/sibling_order.h"

namespace kelm::merge::address_patch::patch_merge {

// One group per node reached through several addresses by at least two kinds and two mods,
// each counted in `conflicts`. Contributions by position and mod id; addresses sorted.
std::vector<AddressGroup> check_patch_kinds(std::span<const AddressEntry> contributions, SiblingMergeStats& stats);

}  // namespace kelm::merge::address_patch::patch_merge
