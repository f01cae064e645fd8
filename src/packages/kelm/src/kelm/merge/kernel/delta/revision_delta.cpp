/*
 * Compares a revision with the merge base through their matching and lists what changed. One pass
 * over the base nodes yields renames, updates and moves for matched nodes and deletes for
 * unmatched ones; a pass over the revision nodes then adds the inserts. A last pass collects
 * neighbouring children whose order the base does not already have. The edits therefore come in
 * base node order first, with the inserts after them in revision node order.
 */
#include "kelm/merge/kernel/delta/revision_delta.h"

#include <algorithm>

#include "kelm/util/assert.h"

namespace kelm::merge::kernel::delta {

namespace {

using matching::MatchPair;
using tree::NodeId;
using tree::NormalizedTree;

// Copies the key and value texts into owned strings, so the edit does not depend on views handed
// out by the tree.
NodeIdentity identity_of(const NormalizedTree& t, NodeId n) {
  NodeIdentity out;
  if (const auto key = t.semantic_key(n))
    out.semantic_key = tree::SemanticKey{key->scope, std::string(key->namespace_), std::string(key->value),
                                         key->match_mode, key->lineage};
  if (const auto v = t.value(n)) out.value = std::string(*v);
  return out;
}

// A linear scan; the caller must pass the actual parent of the child, or the assertion fails.
std::size_t position_in(const NormalizedTree& t, NodeId parent, NodeId child) {
  const auto children = t.children(parent);
  const auto it = std::find(children.begin(), children.end(), child);
  KELM_ASSERT(it != children.end(), "parent contains its child");
  return static_cast<std::size_t>(it - children.begin());
}

// Rename, Update and Move of one matched pair, in that order.
void compare_pair(const NormalizedTree& base, const NormalizedTree& revised, const matching::Matching& m,
                  RevisionId revision, const MatchPair& p, std::vector<DeltaEdit>& edits) {
  const NodeId j = p.left;
  const NodeId r = p.right;
  KELM_ASSERT(revised.contains(r), "matching points to a node in the revision tree");
  const RevisionNode b{kBaseRevision, j};
  const RevisionNode v{revision, r};
  const bool base_leaf = base.children(j).empty();
  const bool rev_leaf = revised.children(r).empty();
  // A changed value means different things by shape: between two inner nodes it is a Rename,
  // between two leaves an Update. When only one side is a leaf, the value difference alone reports
  // neither.
  if (base.semantic_key(j) != revised.semantic_key(r) ||
      (!base_leaf && !rev_leaf && base.value(j) != revised.value(r)))
    edits.push_back(Rename{identity_of(base, j), identity_of(revised, r), b, v});
  if (base.label(j) != revised.label(r) || (base_leaf && rev_leaf && base.value(j) != revised.value(r)) ||
      base.signature(j) != revised.signature(r) || base.child_order(j) != revised.child_order(r) ||
      base.child_cardinality(j) != revised.child_cardinality(r))
    edits.push_back(Update{b, v});
  const auto bp = base.parent(j);
  const auto rp = revised.parent(r);
  // Assumes a move and clears it in three cases: both nodes are roots, the revision parent is the
  // match of the base parent, or the base parent is unmatched and the revision node is a root.
  // With base parent 2 matched to 5, a node now under 5 stays put, while one under 6 gets a Move.
  bool moved = true;
  if (!bp && !rp) moved = false;
  if (bp && m.right_for_left(*bp) && rp == m.right_for_left(*bp)) moved = false;
  if (bp && !m.right_for_left(*bp) && !rp) moved = false;
  if (moved)
    edits.push_back(Move{bp ? std::optional(RevisionNode{kBaseRevision, *bp}) : std::nullopt,
                         rp ? std::optional(RevisionNode{revision, *rp}) : std::nullopt, b, v});
}

std::optional<RevisionNode> base_match(const matching::Matching& m, NodeId revision_node) {
  const auto l = m.left_for_right(revision_node);
  return l ? std::optional(RevisionNode{kBaseRevision, *l}) : std::nullopt;
}

// Whether the base already has the left child's match before the right child's, under the base
// match of their parent.
bool base_keeps_order(const NormalizedTree& base, std::optional<RevisionNode> parent, std::optional<RevisionNode> left,
                      std::optional<RevisionNode> right) {
  // An inserted child has no base match, so each pair it belongs to counts as new order.
  if (!parent || !left || !right) return false;
  KELM_ASSERT(base.contains(left->node) && base.contains(right->node) && base.contains(parent->node),
              "base reference belongs to the base tree");
  // Must come before position_in, which asserts that the child is under the given parent.
  if (base.parent(left->node) != parent->node || base.parent(right->node) != parent->node) return false;
  // Only relative order counts: if the base has a, x, b and the revision a, b, the pair is kept
  // although it was not adjacent.
  return position_in(base, parent->node, left->node) < position_in(base, parent->node, right->node);
}

}  // namespace

RevisionDelta compute_revision_delta(const NormalizedTree& base, RevisionId revision, const NormalizedTree& revised,
                                     const matching::Matching& m) {
  KELM_ASSERT(revision != kBaseRevision, "a revision delta requires a non-base revision");
  KELM_ASSERT(base.size() > 0 && revised.size() > 0, "a normalized tree always contains its root");
  RevisionDelta d;
  m.for_each_pair([&](const MatchPair& p) {
    d.correspondence.emplace_back(RevisionNode{kBaseRevision, p.left}, RevisionNode{revision, p.right});
  });

  for (NodeId j = 0; j < base.size(); ++j) {
    if (const MatchPair* p = m.pair_for_left(j)) {
      compare_pair(base, revised, m, revision, *p, d.edits);
      continue;
    }
    const auto parent = base.parent(j);
    // An unmatched node below an unmatched parent is skipped, since an ancestor already stands for
    // it. If 0 is matched and both its child 1 and grandchild 2 are not, only 1 gets a Delete.
    // Matched nodes inside such a subtree are still compared above.
    if (!parent)
      d.edits.push_back(Delete{std::nullopt, {kBaseRevision, j}, base.digest(j), revision});
    else if (m.left_matched(*parent))
      d.edits.push_back(Delete{RevisionNode{kBaseRevision, *parent}, {kBaseRevision, j}, base.digest(j), revision});
  }

  // The mirror of the delete rule. The position is the index among all children of the revision
  // parent, other inserted ones included; an unmatched root gets 0.
  for (NodeId i = 0; i < revised.size(); ++i) {
    if (m.right_matched(i)) continue;
    const auto parent = revised.parent(i);
    if (!parent)
      d.edits.push_back(Insert{{revision, i}, 0, revised.digest(i), std::nullopt});
    else if (m.right_matched(*parent))
      d.edits.push_back(Insert{{revision, i}, position_in(revised, *parent, i), revised.digest(i),
                               RevisionNode{revision, *parent}});
  }

  for (NodeId q = 0; q < revised.size(); ++q) {
    const auto children = revised.children(q);
    if (revised.child_order(q) != tree::ChildOrder::Ordered || children.size() < 2) continue;
    const auto base_parent = base_match(m, q);
    // Checks adjacent pairs only, one fewer than there are children. For base a, b, c and revision
    // a, c, b, the pair a, c is in order already (0 < 2), while c, b is not (2 < 1 fails), so one
    // constraint results.
    for (std::size_t k = 0; k + 1 < children.size(); ++k) {
      const auto left = base_match(m, children[k]);
      const auto right = base_match(m, children[k + 1]);
      if (base_keeps_order(base, base_parent, left, right)) continue;
      d.successors.push_back(SuccessorConstraint{base_parent, {revision, q}, left, {revision, children[k]}, right,
                                                 {revision, children[k + 1]}});
    }
  }

  // Each tree is identified by its revision number and the digest of its root.
  d.base = MergeInputId{kBaseRevision, base.digest(base.root())};
  d.revision = MergeInputId{revision, revised.digest(revised.root())};
  return d;
}

}  // namespace kelm::merge::kernel::delta
