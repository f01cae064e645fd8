#pragma once
// Where each node of a revision rewritten by the trigger-case rewrite came from in the revision as
// it was written, so that lineage can look through the rewrite.

#include <map>

#include "kelm/merge/kernel/tree/normalized_tree.h"

namespace kelm::merge::structured::merge {

// Every node of `rewritten` to its matched node of `unrewritten`, or to what its parent maps to;
// the roots map to each other.
std::map<kernel::tree::NodeId, kernel::tree::NodeId> trace_rewritten_nodes(const kernel::tree::NormalizedTree& rewritten,
                                                                           const kernel::tree::NormalizedTree& unrewritten);

}  // namespace kelm::merge::structured::merge
