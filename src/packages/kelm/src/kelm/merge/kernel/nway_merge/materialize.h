#pragma once
// Materialization of the merged parent relation: from the root class downward, one merged node per
// reachable class, copied from the class's selected source. A class reached again (under a second
// parent, or copied with another class's subtree) is placed once, where it was first placed. Faults
// of the relation (a cycle, a required child slot without exactly one child) become conflicts and
// fall back to the selected source's own subtree; repeated signatures among commutative siblings
// are reported and kept.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kelm/merge/kernel/class_mapping/class_mapping.h"
#include "kelm/merge/kernel/conflict/conflict.h"
#include "kelm/merge/kernel/nway/revision_trees.h"
#include "kelm/merge/kernel/nway_policy/selection_state.h"
#include "kelm/merge/kernel/tree/node_spec.h"

namespace kelm::merge::kernel::nway_merge {

using class_mapping::ClassId;
using nway_policy::ClassSelection;

using Selections = class_mapping::ClassTable<ClassSelection>;

// One run's state. `provenance` and `merged_records` get one entry per merged node, in the order
// the nodes are created, which is the merged tree's pre-order numbering.
struct MaterializeState {
  MaterializeState(const nway::RevisionTrees& trees, const class_mapping::RevisionClassMapping& mapping,
                   const Selections& selections, std::vector<conflict::Conflict>& conflicts);

  const nway::RevisionTrees& trees;
  const class_mapping::RevisionClassMapping& mapping;
  const Selections& selections;
  std::vector<conflict::Conflict>& conflicts;

  // By class id: on the path from the root to the class being built, and placed in the tree.
  std::vector<char> visiting;
  std::vector<char> materialized;
  std::vector<RevisionNodeSet> provenance;
  std::vector<std::optional<nway_policy::OverrideNode>> merged_records;

  bool is_materialized(ClassId c) const { return c < materialized.size() && materialized[c] != 0; }
};

tree::NodeSpec materialize_class(MaterializeState& state, ClassId cls);

// The source node and its whole subtree as they are in `revision`, but for descendants whose class
// is placed already. With `copy` set, `cls` is marked placed; every copied node's own class is
// marked placed too.
tree::NodeSpec materialize_source_subtree(MaterializeState& state, tree::NodeId node, RevisionId revision,
                                          std::optional<RevisionNodeSet> provenance, bool copy, ClassId cls);

// The node must lie inside its revision's tree.
const tree::NormalizedTree& source_node(const nway::RevisionTrees& trees, RevisionId revision, tree::NodeId node);

// The class of the node's parent in its own revision; absent for a root.
std::optional<ClassId> node_parent_class(const nway::RevisionTrees& trees,
                                         const class_mapping::RevisionClassMapping& mapping, RevisionId revision,
                                         tree::NodeId node);

// Whether the class or one of its ancestors along the selected parents is in `set`.
bool has_selected_ancestor_in(ClassId cls, const Selections& selections, const std::set<ClassId>& set);

// A conflict on a whole class: located at its base node, sourced from its members, with the key
// path they share.
conflict::Conflict class_conflict(const nway::RevisionTrees& trees, const class_mapping::RevisionClassMapping& mapping,
                                  conflict::ConflictKind kind, std::optional<ClassId> parent, ClassId cls,
                                  std::string message);

}  // namespace kelm::merge::kernel::nway_merge
