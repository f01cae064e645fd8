// Unmatched containers, lowest first, are matched to the candidate whose descendants they share
// most. A candidate shares a descendant only when it is a proper ancestor of the partner of one of
// the container's matched descendants, so with a positive threshold only those are weighed.

#include <algorithm>
#include <map>
#include <unordered_map>

#include "kelm/merge/kernel/matching/identical_subtrees.h"
#include "kelm/merge/kernel/matching/node_tests.h"
#include "kelm/merge/kernel/matching/similarity.h"
#include "kelm/merge/kernel/matching/similarity_passes.h"

namespace kelm::merge::kernel::matching {

using tree::NormalizedTree;

namespace {

struct ContainerCandidate {
  Score score;
  NodeId right;
};

// The right tree and its labels stay fixed for the object's life, while `m_` grows during a round,
// so matched and ambiguous state is read afresh for each container rather than cached.
class ContainerPass {
 public:
  ContainerPass(const NormalizedTree& left, const NormalizedTree& right, Matching& m, Score min_similarity)
      : left_(left), right_(right), m_(m), min_similarity_(min_similarity) {}

  // The list is taken once per round, but shared descendants are counted when each container's
  // turn comes, so a pair added for a low container already counts for a higher one in the same
  // round. An ambiguity alone does not make the result true.
  bool run_once() {
    bool added = false;
    for (NodeId l : left_list()) added |= match_one(l);
    return added;
  }

 private:
  std::vector<NodeId> left_list() const {
    std::vector<NodeId> out;
    for (NodeId l = 0; l < left_.size(); ++l)
      if (!left_.children(l).empty() && !m_.left_matched(l) && !m_.ambiguities.left_nodes.contains(l) &&
          !held_back_left(left_, m_, l))
        out.push_back(l);
    // The stable sort keeps containers of equal height in id order, which makes the outcome
    // repeatable.
    std::stable_sort(out.begin(), out.end(), [&](NodeId a, NodeId b) { return left_.height(a) < left_.height(b); });
    return out;
  }

  // Shared matched descendants of l per right node that has any.
  std::unordered_map<NodeId, std::uint64_t> shared_descendants(NodeId l) const {
    std::unordered_map<NodeId, std::uint64_t> common;
    // Relies on a subtree's ids following its root without gaps: with l = 4 and three descendants,
    // d runs over 5, 6 and 7. The partner itself is not counted, only the nodes above it.
    for (NodeId d = l + 1; d <= l + left_.descendant_count(l); ++d)
      if (const auto p = m_.right_for_left(d))
        for (auto a = right_.parent(*p); a; a = right_.parent(*a)) ++common[*a];
    return common;
  }

  // The nodes l may be matched to: children of its parent's partner for a `Parent`-scoped key,
  // else every node with its label.
  std::vector<NodeId> pool(NodeId l, const std::unordered_map<NodeId, std::uint64_t>& common) {
    const auto key = left_.semantic_key(l);
    const bool scoped = key && key->scope == tree::SemanticKeyScope::Parent;
    std::optional<NodeId> scope_parent;
    // Without a matched parent there is no scope to search, so the container gets no candidates
    // now; a later round asks again if its parent has been matched by then.
    if (scoped) {
      const auto lp = left_.parent(l);
      if (!lp) return {};
      scope_parent = m_.right_for_left(*lp);
      if (!scope_parent) return {};
    }
    std::vector<NodeId> out;
    if (min_similarity_ > 0) {
      for (const auto& [a, count] : common)
        if (scoped ? right_.parent(a) == scope_parent : right_.label(a) == left_.label(l)) out.push_back(a);
      // The hash map yields its entries in no fixed order, so sorting makes the pool independent
      // of it.
      std::sort(out.begin(), out.end());
    } else if (scoped) {
      const auto c = right_.children(*scope_parent);
      out.assign(c.begin(), c.end());
    } else {
      const auto it = by_label().find(left_.label(l));
      if (it != by_label().end()) out = it->second;
    }
    return out;
  }

  const std::map<std::string_view, std::vector<NodeId>>& by_label() {
    // Built on first use, which only a threshold of zero reaches. Matched nodes stay in the lists
    // because `match_one` filters them out.
    if (by_label_.empty())
      for (NodeId r = 0; r < right_.size(); ++r) by_label_[right_.label(r)].push_back(r);
    return by_label_;
  }

  bool match_one(NodeId l) {
    const auto common = shared_descendants(l);
    std::vector<ContainerCandidate> candidates;
    for (NodeId r : pool(l, common)) {
      if (m_.right_matched(r) || m_.ambiguities.candidate_nodes.contains(r) || held_back_right(right_, m_, r) ||
          !nodes_compatible(left_, right_, m_, l, r))
        continue;
      const auto it = common.find(r);
      // A missing entry counts as zero shared descendants, which can occur only with a zero
      // threshold, since otherwise the pool is drawn from `common`.
      const Score s = descendant_score(it == common.end() ? 0 : it->second, left_.descendant_count(l),
                                       right_.descendant_count(r));
      if (s >= min_similarity_) candidates.push_back({s, r});
    }
    if (candidates.empty()) return false;
    std::sort(candidates.begin(), candidates.end(), [](const ContainerCandidate& a, const ContainerCandidate& b) {
      return a.score != b.score ? a.score > b.score : a.right < b.right;
    });
    const Score top = candidates[0].score;
    // Only a single top score gives a pair. With scores 80, 80 and 60, the first two become the
    // candidates of an ambiguity and the third is dropped.
    if (candidates.size() == 1 || candidates[1].score != top)
      return m_.add_pair({l, candidates[0].right, top, MatchKind::Similar});
    Ambiguity a{{}, l, top};
    for (const ContainerCandidate& c : candidates)
      if (c.score == top) a.candidates.push_back(c.right);
    m_.record_ambiguity(std::move(a));
    return false;
  }

  const NormalizedTree& left_;
  const NormalizedTree& right_;
  Matching& m_;
  Score min_similarity_;
  std::map<std::string_view, std::vector<NodeId>> by_label_;
};

}  // namespace

void match_similar_containers(const NormalizedTree& left, const NormalizedTree& right, Matching& m,
                              Score min_similarity) {
  ContainerPass pass(left, right, m, min_similarity);
  // Another round can succeed where the last one failed, because new pairs raise the shared counts
  // and open scopes under newly matched parents. The loop ends with the first round that adds no
  // pair.
  while (pass.run_once()) {
  }
}

}  // namespace kelm::merge::kernel::matching
