#pragma once
// What each member node of a class contributes, as the policy selection sees it.

#include "kelm/merge/kernel/nway/revision_trees.h"
#include "kelm/merge/kernel/nway_policy/merge_policy.h"

namespace kelm::merge::kernel::nway_policy {

// Equal label, value, semantic key, signature, child order and cardinality; children, key path
// and digest are not compared.
bool nodes_content_equal(const tree::NormalizedTree& left, tree::NodeId a, const tree::NormalizedTree& right,
                         tree::NodeId b);

ClassContribution class_contribution(const nway::RevisionTrees& trees, RevisionNode member,
                                     const class_mapping::ClassChangeSummary& summary);

}  // namespace kelm::merge::kernel::nway_policy
