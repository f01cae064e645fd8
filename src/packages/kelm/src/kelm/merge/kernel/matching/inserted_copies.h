#pragma once
// Copies of one definition side by side. A tree whose top level repeats one key (the copies of a
// definition that several files of a folder hold) may gain a copy the base lacks: a mod's new
// file beside the file that keeps the base's copy. Such an inserted copy is that mod's own
// definition, loaded beside the others: two mods' inserted copies are never one node, and
// nothing inside one is matched to the other mod's nodes, so that no copy takes another's
// children.

#include <vector>

#include "kelm/merge/kernel/matching/matching.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"

namespace kelm::merge::kernel::matching {

// By node id of `revision`: whether the node lies in a copy that `base_matching` (base left,
// revision right) leaves unmatched, where the base's and the revision's top levels are all copies
// of one key and the revision holds two or more of them (a lone copy that the matching could not
// pair is the revision's rewrite of the definition, merged as before). Empty when the revision
// inserts no such copy.
std::vector<bool> inserted_copy_nodes(const tree::NormalizedTree& base, const tree::NormalizedTree& revision,
                                      const Matching& base_matching);

// Drops the pairs and ambiguity candidates of a matching between two revisions that touch a node
// of an inserted copy on either side (masks as `inserted_copy_nodes` gives them).
void keep_inserted_copies_apart(Matching& between, const std::vector<bool>& left_inserted,
                                const std::vector<bool>& right_inserted);

}  // namespace kelm::merge::kernel::matching
