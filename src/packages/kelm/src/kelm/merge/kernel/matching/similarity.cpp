/*
 * Scores how alike two subtrees are, either by descendants already matched to each other or by the
 * labels and values they contain. Both measures end in `ratio`, which yields millionths.
 * `best_candidates` compares two lists of nodes through a `BagCache`, so a subtree is turned into
 * a bag once however many partners it is tried with. The range loops rely on pre-order ids, where
 * a subtree is one unbroken run.
 */
#include "kelm/merge/kernel/matching/similarity.h"

#include <algorithm>
#include <limits>

#include "kelm/merge/kernel/matching/node_tests.h"
#include "kelm/util/assert.h"

namespace kelm::merge::kernel::matching {

using tree::NormalizedTree;

namespace {

// numerator × 2000000 / denominator, saturating to certain when it does not fit.
Score ratio(std::uint64_t numerator, std::uint64_t denominator) {
  // The scale is two million because a shared item stands for one node on each side: 3 shared out
  // of 10 in total gives 600000.
  constexpr std::uint64_t kScale = 2000000;
  const std::uint64_t scaled =
      numerator > std::numeric_limits<std::uint64_t>::max() / kScale ? std::numeric_limits<std::uint64_t>::max()
                                                                     : numerator * kScale;
  // Callers must keep the denominator above zero: `descendant_score` adds 2 and `bag_similarity`
  // returns early on an empty total.
  const std::uint64_t q = scaled / denominator;
  return q > std::numeric_limits<Score>::max() ? kCertain : static_cast<Score>(q);
}

}  // namespace

std::vector<NodeId> descendants(const NormalizedTree& t, NodeId n) {
  // The subtree of n is the id range after it.
  std::vector<NodeId> out;
  out.reserve(t.descendant_count(n));
  for (NodeId d = n + 1; d <= n + t.descendant_count(n); ++d) out.push_back(d);
  return out;
}

Score descendant_score(std::uint64_t common, std::uint64_t left_count, std::uint64_t right_count) {
  // The 2 keeps two leaves from dividing by zero. It also holds the score below a million: 4
  // matched descendants of 4 on each side give 800000.
  return ratio(common, left_count + right_count + 2);
}

Score descendant_similarity(const NormalizedTree& left, const NormalizedTree& right, const Matching& m, NodeId l,
                            NodeId r) {
  expect_node(left, l);
  expect_node(right, r);
  const NodeId r_last = r + right.descendant_count(r);
  std::uint64_t common = 0;
  // Only partners strictly inside r's subtree count, so a descendant of l matched to r itself adds
  // nothing.
  for (NodeId d = l + 1; d <= l + left.descendant_count(l); ++d)
    if (const auto p = m.right_for_left(d); p && *p > r && *p <= r_last) ++common;
  return descendant_score(common, left.descendant_count(l), right.descendant_count(r));
}

LabelValueBag label_value_bag(const NormalizedTree& t, NodeId n) {
  std::vector<LabelValueBag::Entry> entries;
  entries.reserve(std::size_t{t.descendant_count(n)} + 1);
  for (NodeId d = n; d <= n + t.descendant_count(n); ++d) entries.emplace_back(t.label(d), t.value(d));
  // Sorting puts equal entries side by side for the counting below, and `bag_similarity` needs
  // both bags in this order. The entries are views, so the text they point to must outlive the
  // bag.
  std::sort(entries.begin(), entries.end());
  LabelValueBag bag;
  bag.total = entries.size();
  for (const auto& e : entries) {
    if (!bag.counts.empty() && bag.counts.back().first == e)
      ++bag.counts.back().second;
    else
      bag.counts.emplace_back(e, 1);
  }
  return bag;
}

Score bag_similarity(const LabelValueBag& a, const LabelValueBag& b) {
  const std::uint64_t total = a.total + b.total;
  if (total == 0) return 0;
  std::uint64_t shared = 0;
  auto i = a.counts.begin();
  auto j = b.counts.begin();
  // Walks both sorted lists in step. {A: 2, B: 1} against {A: 1, B: 1, C: 1} shares 1 + 1 = 2 of
  // 6, which gives 666666.
  while (i != a.counts.end() && j != b.counts.end()) {
    if (i->first < j->first) {
      ++i;
    } else if (j->first < i->first) {
      ++j;
    } else {
      shared += std::min(i->second, j->second);
      ++i;
      ++j;
    }
  }
  return ratio(shared, total);
}

// The reference stays valid while further bags are added, since inserting into a `std::map` does
// not move its elements.
const LabelValueBag& BagCache::left(NodeId n) {
  auto it = left_bags_.find(n);
  if (it == left_bags_.end()) it = left_bags_.emplace(n, label_value_bag(left_, n)).first;
  return it->second;
}

const LabelValueBag& BagCache::right(NodeId n) {
  auto it = right_bags_.find(n);
  if (it == right_bags_.end()) it = right_bags_.emplace(n, label_value_bag(right_, n)).first;
  return it->second;
}

Score BagCache::similarity(NodeId l, NodeId r) {
  // The left id fills the upper 32 bits and the right id the lower, so (l, r) and (r, l) are
  // different keys. The 0 is only a placeholder until the score is computed.
  const auto [it, fresh] = similarities_.try_emplace((std::uint64_t{l} << 32) | r, 0);
  if (fresh) it->second = bag_similarity(left(l), right(r));
  return it->second;
}

BestCandidates best_candidates(const NormalizedTree& left, const NormalizedTree& right, const Matching& m,
                               const std::vector<NodeId>& ls, const std::vector<NodeId>& rs, Score min_similarity,
                               BagCache& bags) {
  BestCandidates out;
  // A better score replaces the list and an equal one extends it: 700000, 800000, 800000 leaves
  // the last two nodes.
  auto offer = [](BestEntry& entry, Score s, NodeId n) {
    if (entry.nodes.empty() || s > entry.best) {
      entry.best = s;
      entry.nodes.assign(1, n);
    } else if (s == entry.best) {
      entry.nodes.push_back(n);
    }
  };
  for (NodeId x : ls) {
    if (has_inexact_key(left, x)) continue;
    for (NodeId y : rs) {
      if (has_inexact_key(right, y) || !can_match(left, right, m, x, y)) continue;
      const Score s = bags.similarity(x, y);
      // A score equal to the threshold is not enough.
      if (s <= min_similarity) continue;
      // Each side keeps its own best, and they may disagree: y can be the best for x while y
      // scores higher with another node.
      offer(out.left[x], s, y);
      offer(out.right[y], s, x);
    }
  }
  return out;
}

}  // namespace kelm::merge::kernel::matching
