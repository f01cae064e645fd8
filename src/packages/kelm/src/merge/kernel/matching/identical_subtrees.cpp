/*
 * Pairs subtrees that are equal in every compared field, tallest first. Digests find the
 * candidates cheaply, a full structural comparison confirms them, and the confirmed subtree is
 * then paired node by node into the shared matching. Since each match changes that matching, later
 * nodes see earlier pairs both as taken nodes and as matched parents that raise a candidate's
 * bonus.
 */
#include "merge/kernel/matching/identical_subtrees.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "merge/kernel/matching/node_tests.h"

namespace kelm::merge::kernel::matching {

using tree::ChildOrder;
using tree::NormalizedTree;

namespace {

// The digest comes first as the cheapest way to reject a pair; the other fields are still
// compared, as equal digests are not taken as proof. Equal child counts let the callers index both
// child lists with one counter.
[[gnu::noinline]] bool same_head(const NormalizedTree& left, const NormalizedTree& right, NodeId l, NodeId r) {
  return left.digest(l) == right.digest(r) && left.label(l) == right.label(r) && left.value(l) == right.value(r) &&
         left.semantic_key(l) == right.semantic_key(r) && left.signature(l) == right.signature(r) &&
         left.child_order(l) == right.child_order(r) && left.child_cardinality(l) == right.child_cardinality(r) &&
         left.children(l).size() == right.children(r).size();
}

bool identical(const NormalizedTree& left, const NormalizedTree& right, NodeId l, NodeId r);

// Each left child takes the first right child not yet taken with its digest that is identical.
[[gnu::noinline]] bool pair_multiset(const NormalizedTree& left, const NormalizedTree& right, NodeId l, NodeId r,
                                     ChildPairs* out) {
  const auto lc = left.children(l);
  const auto rc = right.children(r);
  // Taking the first identical child cannot spoil a later choice, because children identical to
  // the same node are interchangeable. Left digests A, B, A against right B, A, A give the index
  // pairs 0-1, 1-0 and 2-2.
  std::vector<bool> taken(rc.size(), false);
  for (NodeId x : lc) {
    // The list's size stands for "none found" and also keeps the inner loop running.
    std::size_t found = rc.size();
    for (std::size_t j = 0; j < rc.size() && found == rc.size(); ++j)
      if (!taken[j] && left.digest(x) == right.digest(rc[j]) && identical(left, right, x, rc[j])) found = j;
    if (found == rc.size()) return false;
    taken[found] = true;
    if (out) out->emplace_back(x, rc[found]);
  }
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

// Needs l and r to be identical already: the ordered case indexes both lists without a check, and
// the result of pair_multiset is ignored because it cannot fail then.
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

// A digest is already evenly spread, so its leading bytes serve as the hash.
struct DigestHash {
  std::size_t operator()(const tree::Digest& d) const {
    std::size_t h;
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
  if (!left.contains(l) || !right.contains(r)) return std::nullopt;
  if (!identical(left, right, l, r)) return std::nullopt;
  return known_pairs(left, right, l, r);
}

void match_identical_subtree(const NormalizedTree& left, const NormalizedTree& right, Matching& m, NodeId l, NodeId r) {
  if (!left.contains(l) || !right.contains(r) || !identical(left, right, l, r)) return;
  pair_identical(left, right, m, l, r);
}

// Gives 0 unless the parents are matched to each other, 100 when they are, and 120 when the child
// positions agree too.
std::uint32_t parent_position_bonus(const NormalizedTree& left, const NormalizedTree& right, const Matching& m,
                                    NodeId l, NodeId r) {
  const auto lp = left.parent(l);
  const auto rp = right.parent(r);
  if (!lp || !rp || m.right_for_left(*lp) != *rp) return 0;
  return position_of(left, *lp, l) == position_of(right, *rp, r) ? 120 : 100;
}

// The child of an ExactlyOne parent waits until that parent is matched. It can still be paired
// earlier as part of the parent's own subtree.
bool held_back_left(const NormalizedTree& left, const Matching& m, NodeId n) {
  const auto p = left.parent(n);
  return p && left.child_cardinality(*p) == tree::ChildCardinality::ExactlyOne && !m.left_matched(*p);
}

bool held_back_right(const NormalizedTree& right, const Matching& m, NodeId n) {
  const auto p = right.parent(n);
  return p && right.child_cardinality(*p) == tree::ChildCardinality::ExactlyOne && !m.right_matched(*p);
}

void match_identical_top_down(const NormalizedTree& left, const NormalizedTree& right, Matching& m,
                              std::uint32_t min_height) {
  // Looked up only, never walked: any order serves.
  std::unordered_map<tree::Digest, std::vector<NodeId>, DigestHash> by_digest;
  for (NodeId r = 0; r < right.size(); ++r)
    if (right.height(r) >= min_height && !m.right_matched(r) && !held_back_right(right, m, r))
      by_digest[right.digest(r)].push_back(r);
  std::vector<NodeId> order;
  for (NodeId l = 0; l < left.size(); ++l)
    if (left.height(l) >= min_height && !m.left_matched(l) && !held_back_left(left, m, l)) order.push_back(l);
  // Taller subtrees go first so that they claim their descendants as a whole before smaller pieces
  // are tried. The stable sort keeps ascending ids among equal heights.
  std::stable_sort(order.begin(), order.end(), [&](NodeId a, NodeId b) { return left.height(a) > left.height(b); });

  struct Candidate {
    std::uint32_t bonus;
    NodeId right;
  };
  std::vector<Candidate> candidates;
  for (NodeId l : order) {
    const auto it = by_digest.find(left.digest(l));
    if (it == by_digest.end()) continue;
    candidates.clear();
    // The buckets were filled before the loop, so a right node in them may have been taken since,
    // possibly as a descendant of a larger match.
    for (NodeId r : it->second)
      if (!m.right_matched(r) && nodes_compatible(left, right, m, l, r))
        candidates.push_back({parent_position_bonus(left, right, m, l, r), r});
    if (candidates.empty()) continue;
    // The highest bonus wins, then the lowest id: with 100 for node 7 and 120 for nodes 9 and 12,
    // node 9 is chosen.
    const auto best = std::min_element(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      return a.bonus != b.bonus ? a.bonus > b.bonus : a.right < b.right;
    });
    match_identical_subtree(left, right, m, l, best->right);
  }
}

}  // namespace kelm::merge::kernel::matching
