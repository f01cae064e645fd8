/*
 * Climbs from a node to its ancestor directly under the root and returns that ancestor's key if it
 * is an assignment that has one.
 */
#include "kelm/merge/structured/tree_kernel/definition_key.h"

#include "kelm/merge/kernel/tree/tree_error.h"

namespace kelm::merge::structured::tree_kernel {

std::expected<std::optional<std::string>, std::string> top_level_definition_key(const kernel::tree::NormalizedTree& tree,
                                                                               kernel::tree::NodeId node) {
  if (!tree.contains(node)) return std::unexpected(kernel::tree::TreeError::unknown_node(node).display());
  if (node == tree.root()) return std::nullopt;
  // Moves `node` itself upward until its parent is the root; a node already there stays put.
  for (auto p = tree.parent(node); p && *p != tree.root(); p = tree.parent(node)) node = *p;
  const auto key = tree.semantic_key(node);
  if (!tree.label(node).starts_with(kAssignmentLabelPrefix) || !key) return std::nullopt;
  return std::string(key->value);
}

}  // namespace kelm::merge::structured::tree_kernel
