#pragma once
// Whether two mods' patches agree: the loose value comparison applied field by field.

#include "kelm/merge/address_patch/patch/clausewitz_patch.h"

namespace kelm::merge::address_patch::patch {

// Same variant and path, then each field loosely; a `Rename` equals nothing, itself included,
// so that a group of renames is never taken for agreement.
bool patches_equal(const ClausewitzPatch& a, const ClausewitzPatch& b);

}  // namespace kelm::merge::address_patch::patch
