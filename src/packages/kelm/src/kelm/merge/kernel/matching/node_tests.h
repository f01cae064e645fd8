#pragma once
// Whether a left and a right node may be paired: labels and key codes (`kinds_compatible`),
// parents of `Parent`-scoped keys (`can_match`), exact keys only (`nodes_compatible`), and the
// nearest `Boundary`-keyed ancestors (`lineage_consistent`).

#include "kelm/merge/kernel/matching/matching.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"

namespace kelm::merge::kernel::matching {

using tree::NormalizedTree;

bool kinds_compatible(const NormalizedTree& left, const NormalizedTree& right, NodeId l, NodeId r);
bool can_match(const NormalizedTree& left, const NormalizedTree& right, const Matching& m, NodeId l, NodeId r);
bool nodes_compatible(const NormalizedTree& left, const NormalizedTree& right, const Matching& m, NodeId l, NodeId r);
bool lineage_consistent(const NormalizedTree& left, const NormalizedTree& right, const Matching& m, NodeId l, NodeId r);
// `lineage_consistent` under the seed, except for two boundaries the seed knows nothing of: both
// revisions inserted them (neither base matching reached them), so no base identity can tell
// them apart, and their own pairing in m stands. Without it the same branch inserted by two
// revisions would never join and would be merged twice.
bool seed_lineage_consistent(const NormalizedTree& left, const NormalizedTree& right, const Matching& seed,
                             const Matching& m, NodeId l, NodeId r);

// A key whose match mode is not `Exact`.
bool has_inexact_key(const NormalizedTree& tree, NodeId n);

// The seed for matching revision a (left) against revision b (right), from the base matched
// against each.
Matching seed_from_base_matchings(const Matching& a, const Matching& b);

// The id lies inside the tree; anything else is a broken invariant.
void expect_node(const NormalizedTree& tree, NodeId n);

}  // namespace kelm::merge::kernel::matching
