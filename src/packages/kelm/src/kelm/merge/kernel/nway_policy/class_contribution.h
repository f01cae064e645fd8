#pragma once
// What each member node of a class contributes, as the policy selection sees it.

#include <vector>

#include "kelm/merge/kernel/nway/revision_trees.h"
#include "kelm/merge/kernel/nway_policy/merge_policy.h"

namespace kelm::merge::kernel::nway_policy {

// Equal label, value, semantic key, signature, child order and cardinality; children, key path
// and digest are not compared.
bool nodes_content_equal(const tree::NormalizedTree& left, tree::NodeId a, const tree::NormalizedTree& right,
                         tree::NodeId b);

// The contributions that wrote the class's value: those that changed the node, less those that
// kept the value of the base node (or of the node moved here) while another changed it: a mod
// that only moved a value writes nothing over another mod's change of it.
std::vector<const ClassContribution*> value_writers(const NWayClassContext& ctx);

ClassContribution class_contribution(const nway::RevisionTrees& trees, RevisionNode member,
                                     const class_mapping::ClassChangeSummary& summary);

}  // namespace kelm::merge::kernel::nway_policy
