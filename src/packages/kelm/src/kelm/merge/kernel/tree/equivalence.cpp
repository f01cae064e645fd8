// Semantic equivalence of two subtrees: same labels, values, keys, signatures, codes and children,
// where the children of a `Commutative` node may stand in any order.

#include <span>
#include <vector>

#include "kelm/merge/kernel/tree/normalized_tree.h"
#include "kelm/util/assert.h"

namespace kelm::merge::kernel::tree {

namespace {

[[gnu::noinline]] bool same_head(const NormalizedTree& l, NodeId a, const NormalizedTree& r, NodeId b) {
  return l.label(a) == r.label(b) && l.value(a) == r.value(b) && l.semantic_key(a) == r.semantic_key(b) &&
         l.signature(a) == r.signature(b) && l.child_order(a) == r.child_order(b) &&
         l.child_cardinality(a) == r.child_cardinality(b) && l.children(a).size() == r.children(b).size();
}

bool equivalent(const NormalizedTree& l, NodeId a, const NormalizedTree& r, NodeId b);

// Each right child serves one left child: the first unused one with the same digest that is
// equivalent. Kept out of the ordered path, which recurses once per tree level.
[[gnu::noinline]] bool equivalent_multisets(const NormalizedTree& l, std::span<const NodeId> left,
                                            const NormalizedTree& r, std::span<const NodeId> right) {
  std::vector<bool> used(right.size(), false);
  for (NodeId lc : left) {
    KELM_ASSERT(l.contains(lc), "left child belongs to its tree");
    bool found = false;
    for (std::size_t j = 0; j < right.size() && !found; ++j) {
      KELM_ASSERT(r.contains(right[j]), "right child belongs to its tree");
      if (used[j] || l.digest(lc) != r.digest(right[j])) continue;
      if (equivalent(l, lc, r, right[j])) used[j] = found = true;
    }
    if (!found) return false;
  }
  return true;
}

bool equivalent(const NormalizedTree& l, NodeId a, const NormalizedTree& r, NodeId b) {
  if (!same_head(l, a, r, b)) return false;
  const auto left = l.children(a);
  const auto right = r.children(b);
  if (l.child_order(a) == ChildOrder::Commutative) return equivalent_multisets(l, left, r, right);
  for (std::size_t i = 0; i < left.size(); ++i)
    if (!equivalent(l, left[i], r, right[i])) return false;
  return true;
}

}  // namespace

bool semantically_equivalent(const NormalizedTree& left, NodeId a, const NormalizedTree& right, NodeId b) {
  KELM_ASSERT(left.contains(a), "semantic equivalence receives a node from the left tree");
  KELM_ASSERT(right.contains(b), "semantic equivalence receives a node from the right tree");
  return equivalent(left, a, right, b);
}

}  // namespace kelm::merge::kernel::tree
