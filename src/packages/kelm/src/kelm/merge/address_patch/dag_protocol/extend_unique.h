#pragma once
// Lists that keep each element once by structural equality (spans count), as the DAG protocol's
// pending patches and open conflicts travel between nodes. Each element's binary encoding is
// hashed, so structural comparison runs only inside a bucket of equal hashes.

#include <span>
#include <vector>

#include "kelm/merge/address_patch/patch/clausewitz_patch.h"
#include "kelm/merge/address_patch/patch_merge/address_resolution.h"

namespace kelm::merge::address_patch::dag_protocol {

// Appends each of `items`, in order, unless an equal element is already in `list`.
void extend_unique(std::vector<patch::ClausewitzPatch>& list, std::span<const patch::ClausewitzPatch> items);
void extend_unique(std::vector<patch_merge::AddressResolution>& list,
                   std::span<const patch_merge::AddressResolution> items);

// Whether `list` holds an element equal to `item`; for the one-off tests of a join.
bool contains_patch(std::span<const patch::ClausewitzPatch> list, const patch::ClausewitzPatch& item);

}  // namespace kelm::merge::address_patch::dag_protocol
