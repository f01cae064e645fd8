#pragma once
// Questions about one class of an N-way merge that several steps ask: its child classes as one
// revision orders them, its key path, and the classes inside its members' subtrees.

#include <set>
#include <string>
#include <vector>

#include "kelm/merge/kernel/nway/revision_trees.h"
#include "kelm/merge/kernel/nway_policy/selection_state.h"

namespace kelm::merge::kernel::nway {

using class_mapping::ClassId;

// The classes of the children of `parent`'s node in `revision`, in that revision's order, kept
// only where the child class has a selected source and `parent` as its selected parent.
std::vector<ClassId> revision_child_classes(const tree::NormalizedTree& tree, RevisionId revision, ClassId parent,
                                            const class_mapping::RevisionClassMapping& mapping,
                                            const class_mapping::ClassTable<nway_policy::ClassSelection>& selections);

// The key path that the class's members in the base and in the listed revisions share.
std::vector<std::string> class_key_path(const RevisionTrees& trees, const class_mapping::RevisionClass& cls);

// The classes of every proper descendant of every member of `node`'s class.
std::set<ClassId> subtree_classes(const class_mapping::RevisionClassMapping& mapping, RevisionNode node,
                                  const RevisionTrees& trees);

}  // namespace kelm::merge::kernel::nway
