#pragma once
// The merge of the patch lists that sibling mods computed against one shared base: patches are
// grouped by the address they touch, each address is resolved by the family's policies, what no
// policy settles goes to the conflict handler, and everything leaves in a fixed order (an
// address where its earliest writer put it).

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/merge/address_patch/patch_merge/ask_handler.h"
#include "kelm/merge/address_patch/patch_merge/sibling_merge_outcome.h"
#include "kelm/merge/address_patch/patch_merge/sibling_patch_set.h"

namespace kelm::merge::address_patch::patch_merge {

// The handler and the file it is asked about. Block merges pass none: their sub-conflicts fold
// into one conflict of the enclosing address.
struct HandlerContext {
  ConflictHandler* handler = nullptr;
  std::string file;
};

// Fails only when the handler aborts; the partial outcome is dropped.
std::expected<SiblingMergeOutcome, error::MergeError> merge_sibling_patches(
    std::vector<SiblingPatchSet> sets, const game::eu4::content::MergePolicies& policies,
    const HandlerContext& context = {});

// With a handler: the position (i + 1 of n) is shown, then the handler is asked. Without one the
// conflict is left in `unresolved`.
std::expected<void, error::MergeError> report_conflict(SiblingMergeOutcome& outcome, const HandlerContext& context,
                                                       std::size_t& i, std::size_t n,
                                                       const patch::PatchAddress& address,
                                                       std::vector<PatchContribution> contributions,
                                                       std::string message);

}  // namespace kelm::merge::address_patch::patch_merge
