/*
 * Walks the rewritten tree from its root, pairing each node with its match in the unrewritten
 * tree.
 */
#include "kelm/merge/structured/merge/rewrite_provenance.h"

#include <utility>
#include <vector>

#include "kelm/merge/kernel/matching/match_trees.h"

namespace kelm::merge::structured::merge {

std::map<kernel::tree::NodeId, kernel::tree::NodeId> trace_rewritten_nodes(
    const kernel::tree::NormalizedTree& rewritten, const kernel::tree::NormalizedTree& unrewritten) {
  using kernel::tree::NodeId;
  const auto matching = kernel::matching::match_trees(kernel::matching::kDefaultMatchOptions, rewritten, unrewritten);
  std::map<NodeId, NodeId> trace;
  // Depth first with an explicit stack: trees are as deep as the files they come from.
  std::vector<std::pair<NodeId, NodeId>> pending{{rewritten.root(), unrewritten.root()}};
  while (!pending.empty()) {
    const auto [node, inherited] = pending.back();
    pending.pop_back();
    // An unmatched node takes its parent's mapping, so a whole unmatched subtree ends at its
    // nearest matched ancestor's counterpart. The roots are paired without asking the matching.
    const NodeId mapped = node == rewritten.root() ? inherited : matching.right_for_left(node).value_or(inherited);
    trace.emplace(node, mapped);
    // Children inherit `mapped`, not `inherited`, so a match resets the fallback for everything
    // below it.
    for (const NodeId child : rewritten.children(node)) pending.emplace_back(child, mapped);
  }
  return trace;
}

}  // namespace kelm::merge::structured::merge
