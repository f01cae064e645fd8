#pragma once
// The policy selection of the N-way merge: for every live class, the merge policy may choose a
// whole subtree, weigh a deletion against changes, or settle a changed or divergent node; where
// revisions diverge and nothing decided, a policy conflict is raised. Two repair passes follow:
// transparent ancestors of selected nodes are materialised, and children deleted only together
// with a kept parent are restored.

#include "kelm/merge/kernel/nway_policy/merge_policy.h"
#include "kelm/merge/kernel/nway_policy/selection_state.h"

namespace kelm::merge::kernel::nway_policy {

// `state` holds one selection per live class; every result is left in it.
void apply_nway_policy(const tree::NormalizedTree& base, const RevisionList& revisions, const NWayContext& context,
                       const MergePolicy& policy, NWaySelectionState& state);

}  // namespace kelm::merge::kernel::nway_policy
