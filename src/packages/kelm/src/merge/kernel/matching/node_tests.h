#pragma once
// Whether a left and a right node may be paired: labels and key codes (`kinds_compatible`),
// parents of `Parent`-scoped keys (`can_match`), exact keys only (`nodes_compatible`), and the
// nearest `Boundary`-keyed ancestors (`lineage_consistent`).

#include "merge/kernel/matching/matching.h"
#include "merge/kernel/tree/normalized_tree.h"

namespace kelm::merge::kernel::matching {

using tree::NormalizedTree;

bool kinds_compatible(const NormalizedTree& left, const NormalizedTree& right, NodeId l, NodeId r);
bool can_match(const NormalizedTree& left, const NormalizedTree& right, const Matching& m, NodeId l, NodeId r);
bool nodes_compatible(const NormalizedTree& left, const NormalizedTree& right, const Matching& m, NodeId l, NodeId r);
bool lineage_consistent(const NormalizedTree& left, const NormalizedTree& right, const Matching& m, NodeId l, NodeId r);

// A key whose match mode is not `Exact`.
bool has_inexact_key(const NormalizedTree& tree, NodeId n);

// The seed for matching revision a (left) against revision b (right), from the base matched
// against each.
Matching seed_from_base_matchings(const Matching& a, const Matching& b);

// The id lies inside the tree; anything else is a broken invariant.
void expect_node(const NormalizedTree& tree, NodeId n);

}  // namespace kelm::merge::kernel::matching
