#pragma once
// Renames among sibling mods. A rename all renaming mods agree on is applied to every other
// mod's patches, so that an edit computed against the old key lands on the renamed statement;
// renames that disagree meet at one address and become a conflict there.

#include <unordered_map>
#include <vector>

#include "kelm/merge/address_patch/patch/clausewitz_patch.h"
#include "kelm/merge/address_patch/patch_merge/address_resolution.h"
#include "kelm/merge/address_patch/patch_merge/sibling_merge_outcome.h"
#include "kelm/merge/address_patch/patch_merge/sibling_patch_set.h"

namespace kelm::merge::address_patch::patch_merge {

// (parent path, old key) → the agreed new key.
using RenameTable = std::unordered_map<patch::PatchAddress, std::string, patch::PatchAddressHash>;

// Only keys every renaming mod gives the same new key.
RenameTable collect_agreed_renames(const std::vector<SiblingPatchSet>& sets);

// The patch's path segments and key through the table; renames pass unchanged. A cycle in the
// table ends the path rewriting at the first repeated path, leaving the key as it is.
patch::ClausewitzPatch rewrite_patch_with_renames(patch::ClausewitzPatch patch, const RenameTable& renames);

// The verdict at one address that only renames reach (at least two): the first when all agree
// (`identical`), else a conflict listing every new key (`conflicts`).
AddressResolution check_conflicting_renames(const patch::PatchAddress& address,
                                            const std::vector<PatchContribution>& contributions,
                                            SiblingMergeStats& stats);

}  // namespace kelm::merge::address_patch::patch_merge
