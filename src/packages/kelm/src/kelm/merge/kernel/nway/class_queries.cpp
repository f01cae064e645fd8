/*
 * Answers questions about a class by going from its members to their trees and mapping the nodes
 * found there back to classes. Only the child query also depends on the selections, so its answer
 * changes as sources and parents are assigned.
 */
#include "kelm/merge/kernel/nway/class_queries.h"

#include "kelm/util/assert.h"

namespace kelm::merge::kernel::nway {

std::vector<ClassId> revision_child_classes(const tree::NormalizedTree& tree, RevisionId revision, ClassId parent,
                                            const class_mapping::RevisionClassMapping& mapping,
                                            const class_mapping::ClassTable<nway_policy::ClassSelection>& selections) {
  // A revision without a node of the parent class has no order to offer, which gives an empty list
  // and not an error.
  const auto member = mapping.class_at(parent).get(revision);
  if (!member) return {};
  std::vector<ClassId> out;
  for (const tree::NodeId child : tree.children(*member)) {
    const ClassId k = mapping.class_of({revision, child});
    const auto it = selections.find(k);
    KELM_ASSERT(it != selections.end(), "selection exists for every class");
    // Drops children that are not selected or that the merge has placed under another parent.
    if (it->second.source && it->second.parent == parent) out.push_back(k);
  }
  return out;
}

std::vector<std::string> class_key_path(const RevisionTrees& trees, const class_mapping::RevisionClass& cls) {
  std::vector<RevisionNode> nodes;
  // Members from revisions that are neither the base nor listed in `trees` have no influence on
  // the path.
  if (const auto b = cls.get(kBaseRevision)) nodes.push_back({kBaseRevision, *b});
  for (const auto& [t, r] : trees.revisions())
    if (const auto n = cls.get(r)) nodes.push_back({r, *n});
  return common_key_path(trees, nodes);
}

std::set<ClassId> subtree_classes(const class_mapping::RevisionClassMapping& mapping, RevisionNode node,
                                  const RevisionTrees& trees) {
  // Different members often hold nodes of the same class; the set keeps each class once.
  std::set<ClassId> out;
  for (const auto& [revision, member] : mapping.class_at(mapping.class_of(node)).members) {
    const tree::NormalizedTree& t = trees.tree_of({revision, member});
    // Pre-order arena: the descendants are the ids right after the node.
    const tree::NodeId last = member + t.descendant_count(member);
    for (tree::NodeId q = member + 1; q <= last; ++q) out.insert(mapping.class_of({revision, q}));
  }
  return out;
}

}  // namespace kelm::merge::kernel::nway
