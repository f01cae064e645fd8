#pragma once
// The merged child list of one parent class: taken verbatim where a decision or full agreement
// fixes it, a single value for a required child slot, a content sort for commutative children,
// and otherwise the base and revision orders merged by their successor constraints.

#include <vector>

#include "kelm/merge/kernel/nway/revision_trees.h"
#include "kelm/merge/kernel/nway_policy/selection_state.h"

namespace kelm::merge::kernel::pcs {

using class_mapping::ClassId;

// May append a value_slot or ordering conflict and child-list evidence, give a source to one
// required child, and cover children that a decided order leaves out.
std::vector<ClassId> resolve_child_list(ClassId parent, nway_policy::NWaySelectionState& state,
                                        const nway::RevisionTrees& trees,
                                        const class_mapping::RevisionClassMapping& mapping);

}  // namespace kelm::merge::kernel::pcs
