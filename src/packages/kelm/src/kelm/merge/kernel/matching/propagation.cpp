/*
 * Spreads matches from paired nodes down to their children, in rounds that repeat until one adds
 * nothing. A cursor reads the matching's log from where it last stopped, so a round over a cursor
 * looks again only at pairs near a change. The key and signature passes settle single children at
 * the start of each round, because the pairs gained there give them new parents to look under.
 * Signature ambiguities are recorded in one separate sweep that adds no pairs.
 */
#include "kelm/merge/kernel/matching/propagation.h"

#include <algorithm>

#include "kelm/merge/kernel/matching/child_groups.h"
#include "kelm/merge/kernel/matching/node_tests.h"

namespace kelm::merge::kernel::matching {

using tree::ChildCardinality;
using tree::NormalizedTree;

std::vector<MatchPair> ChangeCursor::take_pairs(const NormalizedTree& left, const NormalizedTree& right,
                                                const Matching& m) {
  if (!started) {
    started = true;
    // The full list of pairs already reflects whatever is in the log, so reading starts from its
    // present end.
    position = m.touched.size();
    return m.pairs();
  }
  is_dirty.resize(left.size(), false);
  auto mark = [&](NodeId n) {
    if (is_dirty[n]) return;
    is_dirty[n] = true;
    dirty.push_back(n);
  };
  // `position` is kept between calls and is a plain index, so entries may only ever be appended to
  // `touched`.
  for (; position < m.touched.size(); ++position) {
    const TouchedNode t = m.touched[position];
    if (t.side == TouchedNode::Side::Left) {
      mark(t.node);
      if (const auto p = left.parent(t.node)) mark(*p);
    } else if (const auto q = right.parent(t.node)) {
      if (const auto l = m.left_for_right(*q)) mark(*l);
    }
  }
  // Sorting makes the result follow left ids instead of the order of the log. Nodes without a
  // partner are dropped below.
  std::sort(dirty.begin(), dirty.end());
  std::vector<MatchPair> out;
  for (NodeId n : dirty) {
    // Flags are cleared one by one for the nodes taken, which avoids wiping a vector as long as
    // the left tree.
    is_dirty[n] = false;
    if (const MatchPair* p = m.pair_for_left(n)) out.push_back(*p);
  }
  dirty.clear();
  return out;
}

namespace {

// The cardinality alone is not enough: the size test guards the `[0]` access of the caller.
bool single_child(const NormalizedTree& t, NodeId n) {
  return t.child_cardinality(n) == ChildCardinality::ExactlyOne && t.children(n).size() == 1;
}

// Exact keys only, and parents that allow the pair.
bool exact_pair(const NormalizedTree& left, const NormalizedTree& right, const Matching& m, NodeId x, NodeId y) {
  return !has_inexact_key(left, x) && !has_inexact_key(right, y) && can_match(left, right, m, x, y);
}

}  // namespace

void propagate_single_children(const NormalizedTree& left, const NormalizedTree& right, Matching& m,
                               ChangeCursors& cursors) {
  while (true) {
    const auto pairs = cursors.single_children.take_pairs(left, right, m);
    // Each further round needs a pair added in the round before, so the descent ends when a chain
    // of single children does.
    if (pairs.empty()) return;
    bool added = false;
    for (const MatchPair& p : pairs) {
      if (!single_child(left, p.left) || !single_child(right, p.right)) continue;
      const NodeId t = left.children(p.left)[0];
      const NodeId u = right.children(p.right)[0];
      if (!exact_pair(left, right, m, t, u)) continue;
      const auto t_partner = m.right_for_left(t);
      const bool u_matched = m.right_matched(u);
      if (!t_partner && !u_matched) {
        // The new pair enters the log, so the next round tries the single children of t and u.
        added |= m.add_pair({t, u, kCertain, MatchKind::SingleChild});
      } else if (t_partner != u) {
        // Reached when t or u already has some other partner. If they are paired with each other,
        // nothing is left to do.
        m.record_ambiguity({{u}, t, kCertain});
      }
    }
    if (!added) return;
  }
}

void match_unique_parent_keys(const NormalizedTree& left, const NormalizedTree& right, Matching& m,
                              ChangeCursors& cursors) {
  while (true) {
    propagate_single_children(left, right, m, cursors);
    const auto pairs = cursors.unique_keys.take_pairs(left, right, m);
    if (pairs.empty()) return;
    bool added = false;
    for (const MatchPair& p : pairs) {
      const KeyGroups l = group_by_parent_key(left, m, Side::Left, p.left);
      if (l.empty()) continue;
      const KeyGroups r = group_by_parent_key(right, m, Side::Right, p.right);
      for (const KeyGroups::Group& g : l.groups()) {
        const KeyGroups::Group* other = r.find(g.key);
        if (g.members.size() != 1 || !other || other->members.size() != 1) continue;
        // A group flagged as repeated is refused even if it lists one member, since that member
        // could be the wrong one of several.
        if (g.repeated || other->repeated) continue;
        const NodeId x = g.members[0];
        const NodeId y = other->members[0];
        if (!exact_pair(left, right, m, x, y)) continue;
        added |= m.add_pair({x, y, kCertain, MatchKind::UniqueKey});
      }
    }
    if (!added) return;
  }
}

void match_unique_signatures(const NormalizedTree& left, const NormalizedTree& right, Matching& m,
                             ChangeCursors& cursors) {
  constexpr Score kSignatureScore = 900000;
  while (true) {
    propagate_single_children(left, right, m, cursors);
    // This pass has no cursor of its own: it takes a copy of all pairs each round, so pairs added
    // below are first visited in the next round.
    const auto pairs = m.pairs();
    if (pairs.empty()) return;
    bool added = false;
    for (const MatchPair& p : pairs) {
      if (left.child_cardinality(p.left) != ChildCardinality::Any ||
          right.child_cardinality(p.right) != ChildCardinality::Any)
        continue;
      const auto l = group_by_signature(left, m, Side::Left, p.left);
      if (l.empty()) continue;
      const auto r = group_by_signature(right, m, Side::Right, p.right);
      for (const auto& [key, xs] : l) {
        const auto it = r.find(key);
        // Both groups must hold exactly one node. With two left children and one right child under
        // the same key, nothing is paired.
        if (xs.size() != 1 || it == r.end() || it->second.size() != 1) continue;
        if (!exact_pair(left, right, m, xs[0], it->second[0])) continue;
        added |= m.add_pair({xs[0], it->second[0], kSignatureScore, MatchKind::UniqueSignature});
      }
    }
    if (!added) return;
  }
}

void record_signature_ambiguities(const NormalizedTree& left, const NormalizedTree& right, Matching& m) {
  constexpr Score kSignatureScore = 900000;
  for (const MatchPair& p : m.pairs()) {
    const auto l = group_by_signature(left, m, Side::Left, p.left);
    if (l.empty()) continue;
    const auto r = group_by_signature(right, m, Side::Right, p.right);
    for (const auto& [key, xs] : l) {
      const auto it = r.find(key);
      if (it == r.end()) continue;
      // One record per left node, each naming the whole right group: two left and three right
      // nodes give two records of three candidates.
      for (NodeId x : xs) m.record_ambiguity({it->second, x, kSignatureScore});
    }
  }
}

}  // namespace kelm::merge::kernel::matching
