// Recovery among the children of matched pairs, lowest pairs first: the free children of each
// pair are scored against each other (equal keys, identical subtrees, shared matched
// descendants, then position, signature and value) and paired best first. Pairs whose child
// counts multiply past the bound are skipped and counted.

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

#include "kelm/merge/kernel/matching/identical_subtrees.h"
#include "kelm/merge/kernel/matching/node_tests.h"
#include "kelm/merge/kernel/matching/similarity.h"
#include "kelm/merge/kernel/matching/similarity_passes.h"
#include "kelm/util/sort_by_small_key.h"

namespace kelm::merge::kernel::matching {

using tree::ChildCardinality;
using tree::NormalizedTree;
using tree::SemanticKeyRef;

namespace {

struct RecoveryCandidate {
  NodeId left;
  NodeId right;
  Score score;
};

// Counts the children of `parent` per key, matched or not; children without a key are left out.
// Keys K, K, L give {K: 2, L: 1}.
std::map<SemanticKeyRef, std::uint32_t> key_counts(const NormalizedTree& t, NodeId parent) {
  std::map<SemanticKeyRef, std::uint32_t> out;
  for (NodeId c : t.children(parent))
    if (const auto key = t.semantic_key(c)) ++out[*key];
  return out;
}

// Works on one matched pair at a time. The candidate list and the key counts belong to the pair
// being recovered and are reset for each, while new matches go straight into the shared matching,
// where later pairs see them.
class Recovery {
 public:
  Recovery(const NormalizedTree& left, const NormalizedTree& right, Matching& m, std::uint64_t max_size)
      : left_(left), right_(right), m_(m) {
    // If the square would overflow, `max_product_` stays empty and there is no bound. A `max_size`
    // of 1000 allows a product of 1000000, so 2000 by 400 children still pass although one side
    // exceeds 1000.
    if (max_size <= std::numeric_limits<std::uint64_t>::max() / std::max<std::uint64_t>(max_size, 1))
      max_product_ = max_size * max_size;
  }

  void recover(NodeId l, NodeId r) {
    // Such pairs belong to `propagate_single_children`, which runs before each round.
    if (left_.child_cardinality(l) == ChildCardinality::ExactlyOne &&
        right_.child_cardinality(r) == ChildCardinality::ExactlyOne)
      return;
    const auto lc = left_.children(l);
    const auto rc = right_.children(r);
    if (max_product_ && std::uint64_t{lc.size()} * rc.size() > *max_product_) {
      ++m_.recovery_skips;
      return;
    }
    candidates_.clear();
    // The counts are per parent; keeping those of the previous pair would make `at` in `score`
    // throw or judge by the wrong siblings.
    left_keys_.reset();
    right_keys_.reset();
    for (std::size_t i = 0; i < lc.size(); ++i) {
      const NodeId x = lc[i];
      // Children already named in an ambiguity stay undecided instead of being settled by a weaker
      // score.
      if (m_.left_matched(x) || m_.ambiguities.left_nodes.contains(x) || has_inexact_key(left_, x)) continue;
      // Computed once per x, so the subtree of x is not walked again for each y.
      const auto shared = shared_by_child(x, r);
      for (std::size_t j = 0; j < rc.size(); ++j) {
        const NodeId y = rc[j];
        if (m_.right_matched(y) || m_.ambiguities.candidate_nodes.contains(y) || has_inexact_key(right_, y) ||
            !can_match(left_, right_, m_, x, y))
          continue;
        if (const auto s = score(l, r, x, y, i, j, shared[j])) candidates_.push_back({x, y, *s});
      }
    }
    // Highest score first, then the lower left id, then the lower right id, so equal scores give
    // the same result on each run.
    std::sort(candidates_.begin(), candidates_.end(), [](const RecoveryCandidate& a, const RecoveryCandidate& b) {
      return std::tie(b.score, a.left, a.right) < std::tie(a.score, b.left, b.right);
    });
    for (const RecoveryCandidate& c : candidates_) m_.add_pair({c.left, c.right, c.score, MatchKind::Assumed});
  }

 private:
  // For each child of r, how many descendants of x are matched into its subtree.
  std::vector<std::uint64_t> shared_by_child(NodeId x, NodeId r) const {
    // With r = 4 and children 5 and 9, a descendant of x matched to 7 counts for child 5. One
    // matched to 9 counts for neither, because only nodes strictly below a child are shared
    // descendants.
    const auto rc = right_.children(r);
    std::vector<std::uint64_t> shared(rc.size(), 0);
    const NodeId r_last = r + right_.descendant_count(r);
    for (NodeId d = x + 1; d <= x + left_.descendant_count(x); ++d) {
      const auto p = m_.right_for_left(d);
      // Ids up to r must be dropped here: `upper_bound` would return the beginning for them and
      // the subtraction below would wrap around.
      if (!p || *p <= r || *p > r_last) continue;
      // The child whose subtree holds p: the last one that starts at or before it.
      const auto it = std::upper_bound(rc.begin(), rc.end(), *p);
      const std::size_t j = static_cast<std::size_t>(it - rc.begin()) - 1;
      if (*p != rc[j]) ++shared[j];
    }
    return shared;
  }

  // Tests run from strongest to weakest and the first that applies decides. An empty result means
  // x and y are not offered as a pair at all.
  std::optional<Score> score(NodeId l, NodeId r, NodeId x, NodeId y, std::size_t i, std::size_t j,
                             std::uint64_t shared) {
    const auto kx = left_.semantic_key(x);
    const auto ky = right_.semantic_key(y);
    if (kx && ky && *kx == *ky) {
      if (kx->scope == tree::SemanticKeyScope::Global) return kCertain;
      if (!left_keys_) left_keys_ = key_counts(left_, l);
      if (!right_keys_) right_keys_ = key_counts(right_, r);
      // A key repeated under either parent cannot tell siblings apart, so the pair is dropped
      // without trying the weaker tests. `at` finds the key because x and y are themselves
      // children that were counted.
      if (left_keys_->at(*kx) > 1 || right_keys_->at(*ky) > 1) return std::nullopt;
      return kCertain;
    }
    // Equal digests are only a quick filter; `subtree_pairing` has to confirm them.
    if (left_.digest(x) == right_.digest(y) && subtree_pairing(left_, right_, x, y)) return 950000;
    // With 3 shared descendants and 4 below each node, s is 3 × 2000000 / 10 = 600000 and the
    // result 800000. Dividing by three keeps this band below the 950000 of identical subtrees.
    if (const Score s = descendant_score(shared, left_.descendant_count(x), right_.descendant_count(y)); s > 0)
      return s / 3 + 600000;
    // Positions count all children, matched ones included. From here on only nodes at the same
    // index can pair.
    if (i != j) return std::nullopt;
    const auto sx = left_.signature(x);
    const auto sy = right_.signature(y);
    if (sx && sy && *sx != *sy) return 575000;
    if (!left_.children(x).empty() || !right_.children(y).empty()) return std::nullopt;
    return left_.value(x) == right_.value(y) ? 550000 : 500000;
  }

  const NormalizedTree& left_;
  const NormalizedTree& right_;
  Matching& m_;
  std::optional<std::uint64_t> max_product_;
  std::vector<RecoveryCandidate> candidates_;
  std::optional<std::map<SemanticKeyRef, std::uint32_t>> left_keys_;
  std::optional<std::map<SemanticKeyRef, std::uint32_t>> right_keys_;
};

}  // namespace

// Each matched pair is recovered once, tracked by its left id. Pairs that a round adds are picked
// up as fresh ones in the next, until none are left.
void recover_children(const NormalizedTree& left, const NormalizedTree& right, Matching& m, ChangeCursors& cursors,
                      std::uint64_t recovery_max_size) {
  Recovery recovery(left, right, m, recovery_max_size);
  std::vector<bool> processed(left.size(), false);
  while (true) {
    propagate_single_children(left, right, m, cursors);
    std::vector<MatchPair> fresh;
    m.for_each_pair([&](const MatchPair& p) {
      if (!processed[p.left]) fresh.push_back(p);
    });
    if (fresh.empty()) return;
    for (const MatchPair& p : fresh) processed[p.left] = true;
    // Lower pairs go first because the matches made beneath them raise the shared counts when
    // their ancestors are scored.
    util::stable_sort_by_small_key(fresh, [&](const MatchPair& p) { return left.height(p.left); });
    for (const MatchPair& p : fresh) recovery.recover(p.left, p.right);
  }
}

}  // namespace kelm::merge::kernel::matching
