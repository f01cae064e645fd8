#pragma once
// What the merged file does at one address that sibling mods wrote: one writer's or the agreed
// patch, a patch the family's policies choose or build, or a conflict with its reason. Never
// fails: what cannot be decided is a conflict.

#include <optional>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/merge/address_patch/patch_merge/address_resolution.h"
#include "kelm/merge/address_patch/patch_merge/sibling_merge_outcome.h"

namespace kelm::merge::address_patch::patch_merge {

using game::eu4::content::MergePolicies;

// `contributions` holds at least one, in the order the grouping met them.
AddressResolution resolve_address_group(patch::PatchAddress address, std::vector<PatchContribution> contributions,
                                        const MergePolicies& policies, SiblingMergeStats& stats);

// By kind, each for contributions that all have that kind.
AddressResolution resolve_set_value(const patch::PatchAddress& address,
                                    const std::vector<PatchContribution>& contributions,
                                    const MergePolicies& policies, SiblingMergeStats& stats);
AddressResolution resolve_insert_node(const patch::PatchAddress& address,
                                      const std::vector<PatchContribution>& contributions,
                                      const MergePolicies& policies, SiblingMergeStats& stats);
AddressResolution resolve_replace_block(const patch::PatchAddress& address,
                                        const std::vector<PatchContribution>& contributions,
                                        const MergePolicies& policies, SiblingMergeStats& stats);

// The greatest (precedence, mod id) wins, the later on ties; the first writer is the smallest,
// the earlier on ties.
resolution::PolicyPatch last_writer_patch(const std::vector<PatchContribution>& contributions, std::string_view policy);
resolution::PolicyPatch first_writer_patch(const std::vector<PatchContribution>& contributions,
                                           std::string_view policy);
resolution::Conflict divergent_scalar_conflict(const patch::PatchAddress& address,
                                               const std::vector<PatchContribution>& contributions);
// A number value carrying the first value's span: the reduction of the changes from `base` (null
// when the mods added the value); none when a value is not a number or the reducer gives none.
std::optional<patch::AstValue> reduce_scalar_values(const std::vector<const patch::AstValue*>& values,
                                                    const patch::AstValue* base,
                                                    game::eu4::content::ScalarMergePolicy reducer);

}  // namespace kelm::merge::address_patch::patch_merge
