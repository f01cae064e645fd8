#pragma once
// Blocks that several mods changed differently at one address, merged by keeping every mod's
// change: each mod's new block is diffed against one common base block, the nested patch lists
// go through the sibling merge like a file's, and the merged patches are applied to the base.
// A nested group that again diverges on a block comes back here, so the recursion goes no
// deeper than the blocks nest.
//
// Each merge answers a policy patch, a conflict listing the sub-conflicts, or nothing when it
// does not apply to the group (the caller then tries its next strategy, `stats` untouched).

#include <optional>
#include <span>
#include <vector>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/merge/address_patch/patch_merge/address_resolution.h"
#include "kelm/merge/address_patch/patch_merge/sibling_merge_outcome.h"
#include "kelm/merge/address_patch/patch_merge/sibling_order.h"
#include "kelm/merge/address_patch/patch_merge/sibling_patch_set.h"

namespace kelm::merge::address_patch::patch_merge {

using game::eu4::content::MergePolicies;
using patch::AstStatement;

// Every contribution replaces the block.
std::optional<AddressResolution> recursive_block_merge(const patch::PatchAddress& address,
                                                       std::span<const PatchContribution> contributions,
                                                       const MergePolicies& policies, SiblingMergeStats& stats);
// Every contribution inserts a block where the base has none.
std::optional<AddressResolution> recursive_insert_merge(const patch::PatchAddress& address,
                                                        std::span<const PatchContribution> contributions,
                                                        const MergePolicies& policies, SiblingMergeStats& stats);
// Some contributions remove the block, the others change only its first level.
std::optional<AddressResolution> recursive_remove_replace_merge(const patch::PatchAddress& address,
                                                                std::span<const PatchContribution> contributions,
                                                                const MergePolicies& policies,
                                                                SiblingMergeStats& stats);

// An assignment or item with a scalar value, or a block with one somewhere inside. Comments and
// blocks of only comments and empty blocks have none.
bool has_scalar_content(const AstStatement& statement);
// An assignment or item whose value is a block.
bool is_block_statement(const AstStatement& statement);
// A block statement holding `items` instead, keeping its key and spans; any other statement is
// copied unchanged.
AstStatement with_block_items(const AstStatement& statement, std::vector<AstStatement> items);
// Equality without spans; comments inside blocks count.
bool statements_structurally_equal(const AstStatement& a, const AstStatement& b);

// Per address, the smallest (precedence, mod id, place in the list) among the sets' patches.
FirstWriterTable first_appearance_index(std::span<const SiblingPatchSet> sets, const MergePolicies& policies);
// By the first appearance of each patch's address (unseen last), then the patch sort key.
void sort_merged_patches(std::vector<patch::ClausewitzPatch>& patches, const FirstWriterTable& index,
                         const MergePolicies& policies);

// Where a patch acts: nothing for block items, old then new key for a rename.
std::vector<patch::PatchAddress> patch_touched_addresses(const patch::ClausewitzPatch& patch);

}  // namespace kelm::merge::address_patch::patch_merge
