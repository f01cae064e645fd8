#pragma once
// Pairing of identical subtrees: two subtrees are identical when their digests, heads and
// children agree, children of `Commutative` nodes in any order. Used for the roots, the seed and
// the top-down pass over subtrees with equal digests.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kelm/merge/kernel/matching/matching.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"

namespace kelm::merge::kernel::matching {

using ChildPairs = std::vector<std::pair<NodeId, NodeId>>;

// The child pairs under which the two subtrees are identical; nothing when they differ.
std::optional<ChildPairs> subtree_pairing(const tree::NormalizedTree& left, const tree::NormalizedTree& right, NodeId l,
                                          NodeId r);
// Adds the pairs of two identical subtrees, each with kind `Identical`.
void match_identical_subtree(const tree::NormalizedTree& left, const tree::NormalizedTree& right, Matching& m, NodeId l,
                             NodeId r);
// 120 under matched parents at the same position, 100 at another position, else 0.
std::uint32_t parent_position_bonus(const tree::NormalizedTree& left, const tree::NormalizedTree& right,
                                    const Matching& m, NodeId l, NodeId r);
// The top-down pass: the highest unmatched subtrees first, each paired with an unmatched right
// subtree of the same digest.
void match_identical_top_down(const tree::NormalizedTree& left, const tree::NormalizedTree& right, Matching& m,
                              std::uint32_t min_height);

// A node whose parent accepts exactly one child and is not matched yet.
bool held_back_left(const tree::NormalizedTree& left, const Matching& m, NodeId n);
bool held_back_right(const tree::NormalizedTree& right, const Matching& m, NodeId n);

}  // namespace kelm::merge::kernel::matching
