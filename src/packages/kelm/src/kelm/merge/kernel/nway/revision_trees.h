#pragma once
// The trees of one N-way merge by revision, and the key path that a set of their nodes shares.

#include <span>
#include <string>
#include <vector>

#include "kelm/merge/kernel/nway_policy/selection_state.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"

namespace kelm::merge::kernel::nway {

class RevisionTrees {
 public:
  RevisionTrees(const tree::NormalizedTree& base, const nway_policy::RevisionList& revisions)
      : base_(base), revisions_(revisions) {}

  // Revision 0 is the base; an unknown revision is a broken invariant.
  const tree::NormalizedTree& tree(RevisionId revision) const;
  // The node must lie inside its revision's tree.
  const tree::NormalizedTree& tree_of(RevisionNode node) const;

  const tree::NormalizedTree& base() const { return base_; }
  const nway_policy::RevisionList& revisions() const { return revisions_; }

 private:
  const tree::NormalizedTree& base_;
  const nway_policy::RevisionList& revisions_;
};

// The longest common prefix of the nodes' key paths, component by component with byte-equal
// texts; empty for no nodes. The prefix does not depend on the order of the nodes.
std::vector<std::string> common_key_path(const RevisionTrees& trees, std::span<const RevisionNode> nodes);

}  // namespace kelm::merge::kernel::nway
