// Semantic equivalence of two subtrees: same labels, values, keys, signatures, codes and children,
// where the children of a `Commutative` node may stand in any order.

#include <algorithm>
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
// equivalent. The right children are looked up by digest, and those already used are skipped
// over, so that many top-level statements, or many equal ones, compare in about linear time.
// Kept out of the ordered path, which recurses once per tree level.
[[gnu::noinline]] bool equivalent_multisets(const NormalizedTree& l, std::span<const NodeId> left,
                                            const NormalizedTree& r, std::span<const NodeId> right) {
  const auto digest_at = [&](std::size_t j) -> const Digest& { return r.digest(right[j]); };
  // Positions of the right children, by digest and then by position.
  std::vector<std::size_t> by_digest(right.size());
  for (std::size_t j = 0; j < right.size(); ++j) {
    KELM_ASSERT(r.contains(right[j]), "right child belongs to its tree");
    by_digest[j] = j;
  }
  std::ranges::sort(by_digest, [&](std::size_t a, std::size_t b) {
    const Digest& da = digest_at(a);
    const Digest& db = digest_at(b);
    return da != db ? da < db : a < b;
  });
  // next[i]: the first place from i in `by_digest` whose child is not used yet.
  std::vector<std::size_t> next(by_digest.size() + 1);
  for (std::size_t i = 0; i < next.size(); ++i) next[i] = i;
  const auto unused_from = [&](std::size_t i) {
    while (next[i] != i) i = next[i] = next[next[i]];
    return i;
  };
  for (NodeId lc : left) {
    KELM_ASSERT(l.contains(lc), "left child belongs to its tree");
    const Digest& digest = l.digest(lc);
    const auto first = std::ranges::lower_bound(by_digest, digest, {}, digest_at) - by_digest.begin();
    bool found = false;
    for (std::size_t at = unused_from(static_cast<std::size_t>(first));
         !found && at < by_digest.size() && digest_at(by_digest[at]) == digest; at = unused_from(at + 1)) {
      if (!equivalent(l, lc, r, right[by_digest[at]])) continue;
      next[at] = at + 1;
      found = true;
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
