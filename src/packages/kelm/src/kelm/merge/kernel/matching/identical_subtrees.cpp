/*
 * Decides whether a left and a right subtree are identical and adds pairs for all their nodes.
 * Equal digests only nominate candidates: `identical` then compares the heads and recurses through
 * the children, in order or as a multiset, before `pair_identical` walks the same child pairings
 * to fill the `Matching`. The top-down pass indexes the eligible right nodes by digest, both per
 * parent and across the tree, and offers them to the left nodes from the highest down. Its index
 * is built once and relies on matches only being added while it runs.
 */
#include "kelm/merge/kernel/matching/identical_subtrees.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "kelm/merge/kernel/matching/node_tests.h"

namespace kelm::merge::kernel::matching {

using tree::ChildOrder;
using tree::NormalizedTree;

namespace {

// The digest comes first as a quick rejection; the other fields are still compared, so equal
// digests alone never prove identity. The equal child count is what lets callers index both child
// lists with one counter.
[[gnu::noinline]] bool same_head(const NormalizedTree& left, const NormalizedTree& right, NodeId l, NodeId r) {
  return left.digest(l) == right.digest(r) && left.label(l) == right.label(r) && left.value(l) == right.value(r) &&
         left.semantic_key(l) == right.semantic_key(r) && left.signature(l) == right.signature(r) &&
         left.child_order(l) == right.child_order(r) && left.child_cardinality(l) == right.child_cardinality(r) &&
         left.children(l).size() == right.children(r).size();
}

// Declared ahead because `pair_multiset` and `identical` call each other.
bool identical(const NormalizedTree& left, const NormalizedTree& right, NodeId l, NodeId r);

// Each left child takes the first right child not yet taken with its digest that is identical.
// The right children are sorted by digest, then position, so each left child looks only at the
// run of its digest, from the first one not yet taken.
[[gnu::noinline]] bool pair_multiset(const NormalizedTree& left, const NormalizedTree& right, NodeId l, NodeId r,
                                     ChildPairs* out) {
  const auto lc = left.children(l);
  const auto rc = right.children(r);
  // Holds positions in `rc`, not node ids: right children with digests B, A, B give the order 1,
  // 0, 2.
  std::vector<std::uint32_t> order(rc.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return right.digest(rc[a]) < right.digest(rc[b]); });
  std::vector<bool> taken(rc.size(), false);
  // Used only at the index where a digest's run starts, as the place to resume within that run. In
  // the order 1, 0, 2 above, the run of B starts at index 1.
  std::vector<std::size_t> first_free(rc.size());
  std::iota(first_free.begin(), first_free.end(), std::size_t{0});
  for (NodeId x : lc) {
    const tree::Digest& d = left.digest(x);
    const auto lo = std::lower_bound(order.begin(), order.end(), d,
                                     [&](std::uint32_t j, const tree::Digest& v) { return right.digest(rc[j]) < v; });
    const auto run = static_cast<std::size_t>(lo - order.begin());
    // A digest greater than all the right ones gives a run at the end, so index 0 stands in to
    // keep the reference valid; the next line returns before it is used. `first_free` cannot be
    // empty here, because both child counts are equal.
    std::size_t& k = first_free[run < order.size() ? run : 0];
    if (run >= order.size() || right.digest(rc[order[run]]) != d) return false;
    while (k < order.size() && taken[order[k]]) ++k;
    std::optional<std::size_t> found;
    // `taken` is tested again because a later entry of the run may have been used while an earlier
    // one was not identical. Taking the first match needs no backtracking: right children
    // identical to the same left child are interchangeable.
    for (std::size_t i = k; i < order.size() && right.digest(rc[order[i]]) == d && !found; ++i)
      if (!taken[order[i]] && identical(left, right, x, rc[order[i]])) found = i;
    if (!found) return false;
    taken[order[*found]] = true;
    if (out) out->emplace_back(x, rc[order[*found]]);
  }
  // With equal child counts, placing every left child also uses up every right child.
  return true;
}

// Recurses once per tree level with a small frame.
bool identical(const NormalizedTree& left, const NormalizedTree& right, NodeId l, NodeId r) {
  if (!same_head(left, right, l, r)) return false;
  if (left.child_order(l) == ChildOrder::Commutative) return pair_multiset(left, right, l, r, nullptr);
  const auto lc = left.children(l);
  const auto rc = right.children(r);
  for (std::size_t i = 0; i < lc.size(); ++i)
    if (!identical(left, right, lc[i], rc[i])) return false;
  return true;
}

// Covers one level only and requires that the subtrees are already known to be identical, which is
// why the result of `pair_multiset` is not looked at.
[[gnu::noinline]] ChildPairs known_pairs(const NormalizedTree& left, const NormalizedTree& right, NodeId l, NodeId r) {
  ChildPairs out;
  if (left.child_order(l) == ChildOrder::Commutative) {
    pair_multiset(left, right, l, r, &out);
    return out;
  }
  const auto lc = left.children(l);
  const auto rc = right.children(r);
  for (std::size_t i = 0; i < lc.size(); ++i) out.emplace_back(lc[i], rc[i]);
  return out;
}

// Both subtrees are known to be identical: pair them level by level.
void pair_identical(const NormalizedTree& left, const NormalizedTree& right, Matching& m, NodeId l, NodeId r) {
  m.add_pair({l, r, kCertain, MatchKind::Identical});
  for (const auto& [x, y] : known_pairs(left, right, l, r)) pair_identical(left, right, m, x, y);
}

struct DigestHash {
  std::size_t operator()(const tree::Digest& d) const {
    std::size_t h;
    // Takes the leading bytes of the digest as the hash; the map still compares whole digests, so
    // a clash costs time but not correctness.
    std::memcpy(&h, d.data(), sizeof h);
    return h;
  }
};

std::optional<std::size_t> position_of(const NormalizedTree& t, NodeId parent, NodeId child) {
  const auto c = t.children(parent);
  const auto it = std::find(c.begin(), c.end(), child);
  if (it == c.end()) return std::nullopt;
  return static_cast<std::size_t>(it - c.begin());
}

}  // namespace

std::optional<ChildPairs> subtree_pairing(const NormalizedTree& left, const NormalizedTree& right, NodeId l, NodeId r) {
  // Ids are checked first, since the comparison reads both nodes straight away.
  if (!left.contains(l) || !right.contains(r)) return std::nullopt;
  if (!identical(left, right, l, r)) return std::nullopt;
  return known_pairs(left, right, l, r);
}

void match_identical_subtree(const NormalizedTree& left, const NormalizedTree& right, Matching& m, NodeId l, NodeId r) {
  if (!left.contains(l) || !right.contains(r) || !identical(left, right, l, r)) return;
  pair_identical(left, right, m, l, r);
}

std::uint32_t parent_position_bonus(const NormalizedTree& left, const NormalizedTree& right, const Matching& m,
                                    NodeId l, NodeId r) {
  const auto lp = left.parent(l);
  const auto rp = right.parent(r);
  // An unmatched left parent gives an empty optional, which differs from any node, so it also ends
  // in 0.
  if (!lp || !rp || m.right_for_left(*lp) != *rp) return 0;
  return position_of(left, *lp, l) == position_of(right, *rp, r) ? 120 : 100;
}

bool held_back_left(const NormalizedTree& left, const Matching& m, NodeId n) {
  const auto p = left.parent(n);
  // A root has no parent and is never held back.
  return p && left.child_cardinality(*p) == tree::ChildCardinality::ExactlyOne && !m.left_matched(*p);
}

bool held_back_right(const NormalizedTree& right, const Matching& m, NodeId n) {
  const auto p = right.parent(n);
  return p && right.child_cardinality(*p) == tree::ChildCardinality::ExactlyOne && !m.right_matched(*p);
}

namespace {

// Right nodes of one digest in id order; matched ones are skipped for good once seen, since
// matches are never undone during the pass.
class Candidates {
 public:
  void push(NodeId r) {
    ids_.push_back(r);
    // Each entry first points to the one after it, and the last one to the end.
    next_.push_back(static_cast<std::uint32_t>(ids_.size()));
  }
  // The first unmatched entry at or after i, or the end.
  std::size_t unmatched_from(const Matching& m, std::size_t i) {
    std::size_t j = i;
    while (j < ids_.size() && m.right_matched(ids_[j])) j = next_[j];
    // If entries 0, 1 and 2 are matched and 3 is not, a walk from 0 sets all three links to 3, so
    // the next walk from 0 takes one step. The old link is read before it is overwritten.
    for (std::size_t k = i; k < j;) {  // compress the path just walked
      const std::size_t t = next_[k];
      next_[k] = static_cast<std::uint32_t>(j);
      k = t;
    }
    return j;
  }
  std::size_t size() const { return ids_.size(); }
  NodeId operator[](std::size_t i) const { return ids_[i]; }

 private:
  std::vector<NodeId> ids_;
  std::vector<std::uint32_t> next_;
};

struct ParentDigestHash {
  std::size_t operator()(const std::pair<NodeId, tree::Digest>& k) const {
    // Mixing in the parent keeps equal digests under different parents from sharing one hash
    // value.
    return DigestHash{}(k.second) ^ (std::size_t{k.first} * 0x9E3779B97F4A7C15ull);
  }
};

bool parent_scoped(const NormalizedTree& t, NodeId n) {
  const auto key = t.semantic_key(n);
  return key && key->scope == tree::SemanticKeyScope::Parent;
}

// Computed once for the whole tree, so the pass need not search a sibling list for each node. The
// root keeps 0.
std::vector<std::uint32_t> child_positions(const NormalizedTree& t) {
  std::vector<std::uint32_t> out(t.size(), 0);
  for (NodeId n = 0; n < t.size(); ++n) {
    const auto c = t.children(n);
    for (std::size_t i = 0; i < c.size(); ++i) out[c[i]] = static_cast<std::uint32_t>(i);
  }
  return out;
}

}  // namespace

// Candidates are ranked by position bonus, then id: the one at l's position under the partner of
// l's parent, then the others under that partner, then the first elsewhere. Only unmatched,
// compatible nodes count. A `Parent`-scoped node is compatible only under the partner of the
// other's parent, so the lists searched last hold no such node.
void match_identical_top_down(const NormalizedTree& left, const NormalizedTree& right, Matching& m,
                              std::uint32_t min_height) {
  // Remembers which right nodes passed the filters below, so that the lookup by position, which
  // bypasses the maps, obeys them too.
  std::vector<bool> indexed(right.size(), false);
  std::unordered_map<tree::Digest, Candidates, DigestHash> elsewhere;
  std::unordered_map<std::pair<NodeId, tree::Digest>, Candidates, ParentDigestHash> under_parent;
  // Going up in id order is what puts each candidate list in id order.
  for (NodeId r = 0; r < right.size(); ++r) {
    if (right.height(r) < min_height || m.right_matched(r) || held_back_right(right, m, r)) continue;
    // A key that is not exact never passes `nodes_compatible`.
    if (has_inexact_key(right, r)) continue;
    indexed[r] = true;
    if (const auto p = right.parent(r)) under_parent[{*p, right.digest(r)}].push(r);
    if (!parent_scoped(right, r)) elsewhere[right.digest(r)].push(r);
  }
  std::vector<NodeId> order;
  for (NodeId l = 0; l < left.size(); ++l)
    if (left.height(l) >= min_height && !m.left_matched(l) && !held_back_left(left, m, l)) order.push_back(l);
  // Taking higher subtrees first lets a large identical subtree claim its descendants together,
  // before smaller ones could pair them elsewhere.
  std::stable_sort(order.begin(), order.end(), [&](NodeId a, NodeId b) { return left.height(a) > left.height(b); });
  const auto left_positions = child_positions(left);

  // A matched entry is skipped for good, but an incompatible one only for this l, as it may still
  // suit another left node.
  auto first_compatible = [&](NodeId l, Candidates& list) -> std::optional<NodeId> {
    for (std::size_t i = list.unmatched_from(m, 0); i < list.size(); i = list.unmatched_from(m, i + 1))
      if (nodes_compatible(left, right, m, l, list[i])) return list[i];
    return std::nullopt;
  };
  for (NodeId l : order) {
    if (has_inexact_key(left, l)) continue;
    const tree::Digest& digest = left.digest(l);
    std::optional<NodeId> best;
    const auto lp = left.parent(l);
    const auto rp = lp ? m.right_for_left(*lp) : std::nullopt;
    if (rp) {
      const auto siblings = right.children(*rp);
      const std::uint32_t pos = left_positions[l];
      // The partner may have fewer children: a node at position 3 has no counterpart among two
      // siblings and goes on to the list under that parent.
      if (pos < siblings.size()) {
        const NodeId r = siblings[pos];
        if (indexed[r] && right.digest(r) == digest && !m.right_matched(r) && nodes_compatible(left, right, m, l, r))
          best = r;
      }
      if (!best)
        if (const auto it = under_parent.find({*rp, digest}); it != under_parent.end())
          best = first_compatible(l, it->second);
    }
    // This list can also hold children of the partner, but they were already tried and found
    // unsuitable for l, so trying them again changes nothing.
    if (!best && !parent_scoped(left, l))
      if (const auto it = elsewhere.find(digest); it != elsewhere.end()) best = first_compatible(l, it->second);
    // The candidate was found by digest, so the full comparison still runs here and adds nothing
    // if the subtrees differ.
    if (best) match_identical_subtree(left, right, m, l, *best);
  }
}

}  // namespace kelm::merge::kernel::matching
