/*
 * Finds the tree of a revision by a linear scan of the revision list and checks that a node lies
 * in it before handing the tree out. The shared key path starts as the first node's path and is
 * cut back against each further node until nothing is left to share.
 */
#include "kelm/merge/kernel/nway/revision_trees.h"

#include <fmt/format.h>

#include "kelm/util/assert.h"

namespace kelm::merge::kernel::nway {

const tree::NormalizedTree& RevisionTrees::tree(RevisionId revision) const {
  if (revision == kBaseRevision) return base_;
  for (const auto& [t, r] : revisions_)
    if (r == revision) return *t;
  util::assertion_failed(fmt::format("unknown revision {}", revision).c_str(), "revision in the merge", __FILE__,
                         __LINE__);
}

const tree::NormalizedTree& RevisionTrees::tree_of(RevisionNode node) const {
  const tree::NormalizedTree& t = tree(node.revision);
  if (!t.contains(node.node))
    util::assertion_failed(tree::TreeError::unknown_node(node.node).display().c_str(), "node inside its tree",
                           __FILE__, __LINE__);
  return t;
}

std::vector<std::string> common_key_path(const RevisionTrees& trees, std::span<const RevisionNode> nodes) {
  if (nodes.empty()) return {};
  std::vector<std::string_view> prefix = trees.tree_of(nodes.front()).key_path(nodes.front().node);
  for (const RevisionNode& n : nodes.subspan(1)) {
    if (prefix.empty()) break;
    const std::vector<std::string_view> path = trees.tree_of(n).key_path(n.node);
    // Paths a/b/c and a/b/d stop at shared = 2, which leaves a/b. The count is bounded by both
    // lengths, so the resize can shorten the prefix but not extend it.
    std::size_t shared = 0;
    while (shared < prefix.size() && shared < path.size() && prefix[shared] == path[shared]) ++shared;
    prefix.resize(shared);
  }
  return {prefix.begin(), prefix.end()};
}

}  // namespace kelm::merge::kernel::nway
