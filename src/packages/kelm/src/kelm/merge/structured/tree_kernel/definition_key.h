#pragma once
// Which top-level definition a node of a normalized tree belongs to: the key of the keyed
// assignment at the top of the file above it. Lineage, evidence and dependency pair counts all
// credit changes to definitions this way.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kelm/merge/kernel/tree/normalized_tree.h"

namespace kelm::merge::structured::tree_kernel {

inline constexpr std::string_view kAssignmentLabelPrefix = "clausewitz.assignment:";

// The key of the top-level node above `node` (or `node` itself) when that node is a keyed
// assignment; none for the root or any other top-level node. Fails with the tree's error text
// for a node outside the tree.
std::expected<std::optional<std::string>, std::string> top_level_definition_key(const kernel::tree::NormalizedTree& tree,
                                                                               kernel::tree::NodeId node);

}  // namespace kelm::merge::structured::tree_kernel
