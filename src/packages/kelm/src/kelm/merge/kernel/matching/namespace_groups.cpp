/*
 * Aligns same-namespace children under each matched pair and repeats until a round adds no pair.
 * In each round the propagation passes run first, then `GroupAligner` collects candidates for
 * every group found on both sides, and these are sorted and added together. Within a group,
 * already matched children act as anchors that cut the free members into gaps; unique digests pair
 * up across gaps, and the rest are aligned only inside their own gap. Ambiguities and bound hits
 * go straight into the matching, so later groups and rounds see them.
 */
#include "kelm/merge/kernel/matching/namespace_groups.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "kelm/merge/kernel/matching/child_groups.h"
#include "kelm/merge/kernel/matching/gap_alignment.h"
#include "kelm/merge/kernel/matching/node_tests.h"
#include "kelm/merge/kernel/matching/similarity.h"
#include "kelm/merge/kernel/matching/similarity_passes.h"
#include "kelm/util/assert.h"
#include "kelm/util/saturating.h"

namespace kelm::merge::kernel::matching {

using tree::NormalizedTree;

namespace {

// `BoundHit::phase` is only a view, so the text must outlive every matching that holds a hit; a
// literal does.
constexpr std::string_view kNamespaceGroupsPhase = "match_namespace_groups";
// Score of a pair accepted in a gap of equal sizes although its similarity does not exceed the
// minimum.
constexpr Score kWeakScore = 575000;

using GroupKey = std::tuple<std::string_view, tree::SemanticKeyScope, tree::SemanticKeyMatchMode>;

// Groups children by namespace, scope and match mode together; those without a key or with an
// `Exact` one are left out. Each list keeps child order, which the gap assignment depends on.
std::map<GroupKey, std::vector<NodeId>> namespace_groups(const NormalizedTree& t, NodeId parent) {
  std::map<GroupKey, std::vector<NodeId>> out;
  for (NodeId c : t.children(parent))
    if (const auto key = t.semantic_key(c); key && key->match_mode != tree::SemanticKeyMatchMode::Exact)
      out[{key->namespace_, key->scope, key->match_mode}].push_back(c);
  return out;
}

// Child ids grow along a child list, so a child's position is found by binary search.
std::size_t position_in(std::span<const NodeId> children, NodeId child) {
  return static_cast<std::size_t>(std::lower_bound(children.begin(), children.end(), child) - children.begin());
}

// A child pair matched before this alignment, given by its positions in the two child lists.
struct Anchor {
  std::size_t left;
  std::size_t right;
  std::uint64_t weight;
};

// The heaviest chain of anchors whose right positions increase, in O(a log a): a Fenwick tree over
// right positions keeps the best total ending below each position, first anchor on ties.
std::vector<Anchor> heaviest_chain(const std::vector<Anchor>& anchors, std::size_t right_count) {
  struct Best {
    std::uint64_t total = 0;
    std::size_t index = SIZE_MAX;
  };
  // `SIZE_MAX` marks an empty slot, which loses to any real entry; equal totals go to the lower
  // index.
  auto better = [](const Best& a, const Best& b) {
    if (a.index == SIZE_MAX) return false;
    if (b.index == SIZE_MAX) return true;
    return a.total != b.total ? a.total > b.total : a.index < b.index;
  };
  std::vector<Best> tree(right_count + 1);
  std::vector<std::uint64_t> totals(anchors.size());
  std::vector<std::size_t> previous(anchors.size(), SIZE_MAX);
  for (std::size_t k = 0; k < anchors.size(); ++k) {
    Best below;
    // `i & (~i + 1)` is the lowest set bit. Position p is stored at p + 1, so starting at `right`
    // covers only smaller positions: right 6 visits slots 6 and 4, which hold positions 0 to 5.
    for (std::size_t i = anchors[k].right; i > 0; i -= i & (~i + 1))
      if (better(tree[i], below)) below = tree[i];
    totals[k] = below.index == SIZE_MAX ? anchors[k].weight : util::saturating_add(anchors[k].weight, below.total);
    previous[k] = below.index;
    const Best mine{totals[k], k};
    // Updates each slot whose range includes this position: right 4 of 8 writes slots 5, 6 and 8.
    for (std::size_t i = anchors[k].right + 1; i <= right_count; i += i & (~i + 1))
      if (better(mine, tree[i])) tree[i] = mine;
  }
  // Rights 2, 0, 1 with weights 3, 1, 1 give totals 3, 1, 2, so the single first anchor beats the
  // longer chain.
  std::size_t end = 0;
  for (std::size_t k = 1; k < anchors.size(); ++k)
    if (totals[k] > totals[end]) end = k;
  std::vector<Anchor> chain;
  for (std::size_t k = end; k != SIZE_MAX; k = previous[k]) chain.push_back(anchors[k]);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// A free child of the group; `gap` is meaningful only once `assign_gaps` has run.
struct Member {
  NodeId node;
  std::size_t position;
  std::size_t gap = 0;
};

// A proposed pair, held back until the round ends, so that aligning one group does not change the
// pairs the next one sees.
struct GroupCandidate {
  NodeId left;
  NodeId right;
  Score score;
  friend bool operator==(const GroupCandidate&, const GroupCandidate&) = default;
};

// Holds the candidates of one round and a similarity cache kept across rounds. The trees and the
// matching are held by reference and must outlive it.
class GroupAligner {
 public:
  GroupAligner(const NormalizedTree& left, const NormalizedTree& right, Matching& m, Score min_similarity)
      : left_(left), right_(right), m_(m), min_similarity_(min_similarity), bags_(left, right) {}

  std::vector<GroupCandidate>& candidates() { return candidates_; }

  void align(NodeId lp, NodeId rp, const std::vector<NodeId>& lg, const std::vector<NodeId>& rg) {
    const auto lc = left_.children(lp);
    const auto rc = right_.children(rp);
    const std::vector<Anchor> chain = ordered_anchors(lc, rc, rp);
    auto ls = free_members(lc, lg, Side::Left);
    auto rs = free_members(rc, rg, Side::Right);
    match_unique_digests(ls, rs);
    // Also guards `gap_ranges`, which reads the last member of both sides.
    if (ls.empty() || rs.empty()) return;
    assign_gaps(ls, chain, &Anchor::left);
    assign_gaps(rs, chain, &Anchor::right);
    const auto gaps = gap_ranges(ls, rs);
    for (const auto& g : gaps) {
      const std::uint64_t cells = std::uint64_t{g.left_count} * g.right_count;
      // One oversized gap gives up the rest of the group before any table is built; digest pairs
      // already collected stay.
      if (cells <= kMaxMemberPairs) continue;
      const BoundHit hit{lp, rp, kNamespaceGroupsPhase, cells};
      // Later rounds reach the same gap again, so an equal hit is not stored twice.
      if (std::find(m_.bound_hits.begin(), m_.bound_hits.end(), hit) == m_.bound_hits.end())
        m_.bound_hits.push_back(hit);
      return;
    }
    const auto distinct = distinct_pairs(ls, rs, gaps);
    std::vector<GapTable> tables;
    for (const auto& g : gaps) {
      GapTable& table = tables.emplace_back(g.left_count, g.right_count);
      const bool balanced = g.left_count == g.right_count;
      for (std::size_t i = 0; i < g.left_count; ++i)
        for (std::size_t j = 0; j < g.right_count; ++j)
          table.at(i, j) = cell(ls[g.left_begin + i].node, rs[g.right_begin + j].node, balanced, distinct);
    }
    const GroupAlignment result = align_gaps(tables);
    // Rows and columns count from the start of their gap: row 1 in a gap with `left_begin` 3 is
    // `ls[4]`.
    for (const GapCell& c : result.cells) {
      const AlignmentCell& chosen = tables[c.gap].at(c.row, c.col);
      KELM_ASSERT(chosen.valid, "alignment pairs have a score");
      candidates_.push_back({ls[gaps[c.gap].left_begin + c.row].node, rs[gaps[c.gap].right_begin + c.col].node,
                             chosen.score});
    }
    // Recording takes these nodes out of play: `free_members` skips them from then on.
    for (const auto& [g, row] : result.ambiguities) {
      Ambiguity a{{}, ls[gaps[g].left_begin + row.row].node, row.score};
      for (std::size_t j : row.cols) a.candidates.push_back(rs[gaps[g].right_begin + j].node);
      m_.record_ambiguity(std::move(a));
    }
  }

 private:
  struct Gap {
    std::size_t left_begin = 0, left_count = 0, right_begin = 0, right_count = 0;
  };

  std::vector<Anchor> ordered_anchors(std::span<const NodeId> lc, std::span<const NodeId> rc, NodeId rp) const {
    std::vector<Anchor> anchors;
    bool increasing = true;
    for (std::size_t i = 0; i < lc.size(); ++i) {
      const auto partner = m_.right_for_left(lc[i]);
      // A child matched to a node under another parent has no position in `rc` and cannot serve as
      // an anchor.
      if (!partner || right_.parent(*partner) != rp) continue;
      const std::size_t j = position_in(rc, *partner);
      // Comparing with the previous anchor is enough to detect any break in the order.
      if (!anchors.empty() && anchors.back().right >= j) increasing = false;
      // A larger matched subtree weighs more, so when anchors cross, the chain tends to keep it
      // and drop smaller moved ones.
      anchors.push_back({i, j, util::saturating_add(1, left_.descendant_count(lc[i]))});
    }
    if (increasing || anchors.empty()) return anchors;
    return heaviest_chain(anchors, rc.size());
  }

  std::vector<Member> free_members(std::span<const NodeId> children, const std::vector<NodeId>& group,
                                   Side side) const {
    std::vector<Member> out;
    for (NodeId n : group) {
      if (side == Side::Left)
        KELM_ASSERT(has_inexact_key(left_, n), "ordered groups contain ordered anchors");
      // Nodes already named in an ambiguity count as taken, so a case left undecided is not
      // settled by a later round.
      const bool taken = side == Side::Left
                             ? m_.left_matched(n) || m_.ambiguities.left_nodes.contains(n)
                             : m_.right_matched(n) || m_.ambiguities.candidate_nodes.contains(n);
      if (!taken) out.push_back({n, position_in(children, n)});
    }
    return out;
  }

  // Members whose digest no other free member of their side has pair up when both sides hold it.
  void match_unique_digests(std::vector<Member>& ls, std::vector<Member>& rs) {
    auto unique_digests = [](const NormalizedTree& t, const std::vector<Member>& members) {
      std::map<tree::Digest, std::optional<NodeId>> out;
      for (const Member& x : members) {
        const auto [it, fresh] = out.emplace(t.digest(x.node), x.node);
        // The emptied entry stays in the map, so a third member with the same digest cannot pass
        // for unique.
        if (!fresh) it->second.reset();
      }
      return out;
    };
    const auto ld = unique_digests(left_, ls);
    if (ld.empty()) return;
    const auto rd = unique_digests(right_, rs);
    std::set<NodeId> aside;
    for (const auto& [digest, x] : ld) {
      const auto it = rd.find(digest);
      if (!x || it == rd.end() || !it->second || !can_match(left_, right_, m_, *x, *it->second)) continue;
      candidates_.push_back({*x, *it->second, kCertain});
      aside.insert(*x);
      aside.insert(*it->second);
    }
    // Members set aside must leave both lists, or they would change the gap sizes that decide what
    // counts as balanced.
    std::erase_if(ls, [&](const Member& x) { return aside.contains(x.node); });
    std::erase_if(rs, [&](const Member& y) { return aside.contains(y.node); });
  }

  // A member's gap is the number of chain anchors before it: with anchors at 2 and 5, positions 0,
  // 3 and 6 fall in gaps 0, 1 and 2. Members and chain both ascend, so one forward sweep is
  // enough.
  static void assign_gaps(std::vector<Member>& members, const std::vector<Anchor>& chain,
                          std::size_t Anchor::*side) {
    std::size_t gap = 0;
    for (Member& x : members) {
      while (gap < chain.size() && chain[gap].*side < x.position) ++gap;
      x.gap = gap;
    }
  }

  // Members are in position order, so each gap is one run on each side.
  static std::vector<Gap> gap_ranges(const std::vector<Member>& ls, const std::vector<Member>& rs) {
    const std::size_t count = std::max(ls.back().gap, rs.back().gap) + 1;
    std::vector<Gap> gaps(count);
    // Walking backwards leaves `left_begin` at the lowest index of the run: gaps 0, 0, 2 give gap
    // 0 start 0 and count 2, gap 2 start 2 and count 1.
    for (std::size_t i = ls.size(); i-- > 0;) {
      gaps[ls[i].gap].left_begin = i;
      ++gaps[ls[i].gap].left_count;
    }
    for (std::size_t j = rs.size(); j-- > 0;) {
      gaps[rs[j].gap].right_begin = j;
      ++gaps[rs[j].gap].right_count;
    }
    return gaps;
  }

  // Pairs that alone share some inner digest unique to each within their gap; needed only where
  // a gap's sides differ in size.
  std::set<std::pair<NodeId, NodeId>> distinct_pairs(const std::vector<Member>& ls, const std::vector<Member>& rs,
                                                     const std::vector<Gap>& gaps) {
    const bool needed = std::any_of(gaps.begin(), gaps.end(), [](const Gap& g) {
      return g.left_count != g.right_count && g.left_count > 0 && g.right_count > 0;
    });
    if (!needed) return {};
    auto owners = [](const NormalizedTree& t, const std::vector<Member>& members) {
      // The gap is part of the key, so equal structure in another gap neither pairs up nor spoils
      // uniqueness.
      std::map<std::pair<std::size_t, tree::Digest>, std::optional<NodeId>> out;
      for (const Member& x : members) {
        // A set, so that a digest repeated inside one member does not clear that member's own
        // ownership.
        std::set<tree::Digest> inner;
        // Covers the member itself and its descendants; childless nodes are skipped as they have
        // no inner structure.
        for (NodeId d = x.node; d <= x.node + t.descendant_count(x.node); ++d)
          if (!t.children(d).empty()) inner.insert(t.digest(d));
        for (const tree::Digest& digest : inner) {
          const auto [it, fresh] = out.emplace(std::pair{x.gap, digest}, x.node);
          if (!fresh) it->second.reset();
        }
      }
      return out;
    };
    const auto lo = owners(left_, ls);
    const auto ro = owners(right_, rs);
    std::set<std::pair<NodeId, NodeId>> marked;
    for (const auto& [key, x] : lo) {
      const auto it = ro.find(key);
      if (x && it != ro.end() && it->second && can_match(left_, right_, m_, *x, *it->second))
        marked.emplace(*x, *it->second);
    }
    std::map<NodeId, int> per_left, per_right;
    for (const auto& [x, y] : marked) {
      ++per_left[x];
      ++per_right[y];
    }
    // A member tied to two partners is not distinct, so all its pairs go. Several digests shared
    // by one pair count once, because `marked` is a set.
    std::erase_if(marked, [&](const auto& p) { return per_left[p.first] > 1 || per_right[p.second] > 1; });
    return marked;
  }

  // With a minimum of 500000, similarity 700000 gives {true, 700000, 700000}. Similarity 300000
  // gives {true, 1, 575000} in a balanced gap and an invalid cell otherwise. Exactly 500000 does
  // not count as similar. An unbalanced gap demands both a distinct pair and similarity, as its
  // sizes alone say nothing about who belongs together.
  AlignmentCell cell(NodeId x, NodeId y, bool balanced, const std::set<std::pair<NodeId, NodeId>>& distinct) {
    if (!can_match(left_, right_, m_, x, y)) return {};
    if (!balanced && !distinct.contains({x, y})) return {};
    const Score s = bags_.similarity(x, y);
    const bool similar = s > min_similarity_;
    if (!balanced && !similar) return {};
    return {true, similar ? s : 1, similar ? s : kWeakScore};
  }

  const NormalizedTree& left_;
  const NormalizedTree& right_;
  Matching& m_;
  Score min_similarity_;
  BagCache bags_;
  std::vector<GroupCandidate> candidates_;
};

}  // namespace

void match_namespace_groups(const NormalizedTree& left, const NormalizedTree& right, Matching& m,
                            ChangeCursors& cursors, Score min_similarity) {
  GroupAligner aligner(left, right, m, min_similarity);
  // Ends because every further round needs a new pair, and each node can be paired only once.
  while (true) {
    propagate_single_children(left, right, m, cursors);
    match_unique_parent_keys(left, right, m, cursors);
    auto& candidates = aligner.candidates();
    candidates.clear();
    // `align` adds no pairs, so this list stays current for the whole round.
    for (const MatchPair& p : m.pairs()) {
      const auto lgroups = namespace_groups(left, p.left);
      if (lgroups.empty()) continue;
      const auto rgroups = namespace_groups(right, p.right);
      for (const auto& [key, lg] : lgroups)
        if (const auto it = rgroups.find(key); it != rgroups.end()) aligner.align(p.left, p.right, lg, it->second);
    }
    // The order decides who wins when two candidates share a node, since `add_pair` keeps the
    // first. Sorting by id also brings equal candidates together for `unique`.
    std::stable_sort(candidates.begin(), candidates.end(), [](const GroupCandidate& a, const GroupCandidate& b) {
      return std::tie(a.left, a.right) < std::tie(b.left, b.right);
    });
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    bool added = false;
    // `|=` still calls `add_pair` for every candidate after one has succeeded.
    for (const GroupCandidate& c : candidates) added |= m.add_pair({c.left, c.right, c.score, MatchKind::Similar});
    if (!added) return;
  }
}

}  // namespace kelm::merge::kernel::matching
