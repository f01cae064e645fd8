#pragma once
// Chains and guarded branches that revisions replaced rather than edited. A chain or branch whose
// label changes (its effect keys, completeness, exclusivity, the opaque fallback) does not pair
// with the base's, so the tree merge sees a deletion and an insertion: when two revisions put
// different nodes in its place, both would survive and the merged file would run two chains, or
// hold a branch that can never be taken. These conflicts name the base node and every node that
// took its place, without a location, so that an exact decision keeps the chosen node's class
// alone.

#include <vector>

#include "kelm/merge/kernel/conflict/conflict.h"
#include "kelm/merge/kernel/nway_merge/merge_nway_trees.h"
#include "kelm/merge/kernel/nway_policy/selection_state.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"

namespace kelm::merge::structured::control_flow {

// For each base chain or guarded branch that some revision deleted: a `policy` conflict when the
// nodes of its kind that two or more revisions put in its place (and its own edited node, where
// another revision kept it) end up as two or more merged nodes; a `delete_modify` conflict when
// every revision deleted it, some replacing it and others not. Conflicts in base node order,
// unbound.
std::vector<kernel::conflict::Conflict> control_flow_replacement_conflicts(
    const kernel::tree::NormalizedTree& base, const kernel::nway_policy::RevisionList& revisions,
    const kernel::nway_merge::NWayMergeOutput& driver);

}  // namespace kelm::merge::structured::control_flow
