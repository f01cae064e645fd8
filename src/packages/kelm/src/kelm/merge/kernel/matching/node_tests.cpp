/*
 * Tests whether two nodes may be paired, from the loosest to the strictest: `kinds_compatible`
 * looks at the nodes alone, `can_match` adds the pairing of their parents, and `nodes_compatible`
 * refuses inexact keys. The lineage tests compare the nearest `Boundary` ancestors instead. They
 * read the matching as it stands, so their answers can change while pairs are added or removed.
 * `seed_from_base_matchings` joins two base matchings into a seed.
 */
#include "kelm/merge/kernel/matching/node_tests.h"

#include "kelm/util/assert.h"

namespace kelm::merge::kernel::matching {

using tree::SemanticKeyLineage;
using tree::SemanticKeyMatchMode;
using tree::SemanticKeyScope;

// Fails with the tree's own unknown-node message, which names the id.
void expect_node(const NormalizedTree& tree, NodeId n) {
  if (tree.contains(n)) return;
  util::assertion_failed(tree::TreeError::unknown_node(n).display().c_str(), "tree.contains(n)", __FILE__, __LINE__);
}

bool kinds_compatible(const NormalizedTree& left, const NormalizedTree& right, NodeId l, NodeId r) {
  expect_node(left, l);
  expect_node(right, r);
  if (left.label(l) != right.label(r) || left.child_cardinality(l) != right.child_cardinality(r)) return false;
  const auto a = left.semantic_key(l);
  const auto b = right.semantic_key(r);
  // A missing key on either side constrains nothing; label and cardinality have already agreed.
  if (!a || !b) return true;
  // Keys of different scopes or namespaces do not constrain each other.
  if (a->scope != b->scope || a->namespace_ != b->namespace_) return true;
  if (a->match_mode != b->match_mode || a->lineage != b->lineage) return false;
  // In `Namespace` mode the values may differ, as the key tells only the kind of node.
  return a->match_mode == SemanticKeyMatchMode::Namespace || a->value == b->value;
}

bool can_match(const NormalizedTree& left, const NormalizedTree& right, const Matching& m, NodeId l, NodeId r) {
  if (!kinds_compatible(left, right, l, r)) return false;
  const auto a = left.semantic_key(l);
  const auto b = right.semantic_key(r);
  // One `Parent`-scoped key is enough to require matched parents, even if the other node has none.
  const bool scoped = (a && a->scope == SemanticKeyScope::Parent) || (b && b->scope == SemanticKeyScope::Parent);
  if (!scoped) return true;
  const auto lp = left.parent(l);
  const auto rp = right.parent(r);
  // A root has no parent and fails here; an unmatched left parent gives an empty optional, which
  // equals no node.
  return lp && rp && m.right_for_left(*lp) == *rp;
}

bool has_inexact_key(const NormalizedTree& tree, NodeId n) {
  const auto key = tree.semantic_key(n);
  return key && key->match_mode != SemanticKeyMatchMode::Exact;
}

// For phases that must leave inexact keys alone; one on either side is enough to refuse.
bool nodes_compatible(const NormalizedTree& left, const NormalizedTree& right, const Matching& m, NodeId l, NodeId r) {
  if (has_inexact_key(left, l) || has_inexact_key(right, r)) return false;
  return can_match(left, right, m, l, r);
}

namespace {

// The search starts at the node itself, so a boundary is its own nearest boundary.
std::optional<NodeId> nearest_boundary(const NormalizedTree& tree, NodeId n) {
  for (std::optional<NodeId> at = n; at; at = tree.parent(*at)) {
    const auto key = tree.semantic_key(*at);
    if (key && key->lineage == SemanticKeyLineage::Boundary) return at;
  }
  return std::nullopt;
}

}  // namespace

bool lineage_consistent(const NormalizedTree& left, const NormalizedTree& right, const Matching& m, NodeId l,
                        NodeId r) {
  expect_node(left, l);
  expect_node(right, r);
  const auto bl = nearest_boundary(left, l);
  const auto br = nearest_boundary(right, r);
  if (!bl && !br) return true;
  // A node inside a boundary does not correspond to one outside any.
  if (!bl || !br) return false;
  return m.right_for_left(*bl) == *br;
}

bool seed_lineage_consistent(const NormalizedTree& left, const NormalizedTree& right, const Matching& seed,
                             const Matching& m, NodeId l, NodeId r) {
  expect_node(left, l);
  expect_node(right, r);
  const auto bl = nearest_boundary(left, l);
  const auto br = nearest_boundary(right, r);
  if (!bl || !br) return !bl && !br;
  // The seed decides as soon as it knows either boundary: if it pairs left 3 with 8, nodes under 3
  // and 9 fail even when `m` pairs 3 with 9. Only boundaries unknown to it on both sides fall back
  // to `m`.
  if (seed.left_matched(*bl) || seed.right_matched(*br)) return seed.right_for_left(*bl) == *br;
  return m.right_for_left(*bl) == *br;
}

// Both matchings must have the same base on their left. Base 4 paired with 7 in `a` at 900000 and
// with 9 in `b` at 600000 gives the seed pair 7 and 9 at 600000. A base node missing from either
// matching gives no pair.
Matching seed_from_base_matchings(const Matching& a, const Matching& b) {
  Matching seed;
  a.for_each_pair([&](const MatchPair& pa) {
    const MatchPair* pb = b.pair_for_left(pa.left);
    if (pb == nullptr) return;
    const bool identical = pa.kind == MatchKind::Identical && pb->kind == MatchKind::Identical;
    seed.add_pair(MatchPair{pa.right, pb->right, std::min(pa.score, pb->score),
                            identical ? MatchKind::Identical : MatchKind::Assumed});
  });
  return seed;
}

}  // namespace kelm::merge::kernel::matching
