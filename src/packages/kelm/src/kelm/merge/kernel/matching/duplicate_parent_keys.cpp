// Children that share a `Parent`-scoped key repeated under a matched pair are paired by content:
// a left and a right child that are each other's only best bag match above the threshold. What
// stays undecided becomes ambiguities. A group is weighed again only when its members changed.

#include <algorithm>
#include <map>
#include <tuple>

#include "kelm/merge/kernel/matching/child_groups.h"
#include "kelm/merge/kernel/matching/similarity.h"
#include "kelm/merge/kernel/matching/similarity_passes.h"

namespace kelm::merge::kernel::matching {

using tree::NormalizedTree;

namespace {

constexpr std::string_view kDuplicateParentKeysPhase = "match_duplicate_parent_keys";

struct DuplicateKeyCandidate {
  NodeId left;
  NodeId right;
  Score score;
};

// `lefts` and `rights` are the members that `best` was computed for, and comparing them with the
// current ones tells whether it still holds. A group that is too large keeps `best` empty, so it
// yields neither pairs nor ambiguities.
struct WeighedGroup {
  std::vector<NodeId> lefts;
  std::vector<NodeId> rights;
  bool too_large = false;
  BestCandidates best;
};

class DuplicateKeys {
 public:
  DuplicateKeys(const NormalizedTree& left, const NormalizedTree& right, Matching& m, Score min_similarity)
      : left_(left), right_(right), m_(m), min_similarity_(min_similarity), bags_(left, right) {}

  // Calls f(group) for each repeated-key group under each matched pair, in the phase's order.
  template <typename F>
  void for_each_group(F&& f) {
    for (const MatchPair& p : m_.pairs()) {
      const KeyGroups l = group_by_parent_key(left_, m_, Side::Left, p.left);
      if (l.empty()) continue;
      const KeyGroups r = group_by_parent_key(right_, m_, Side::Right, p.right);
      for (const KeyGroups::Group& g : l.groups()) {
        const KeyGroups::Group* other = r.find(g.key);
        // One side is enough: a key on two left children and one right child is weighed here,
        // while a key found once on each side is left alone.
        if (!other || (!g.repeated && !other->repeated)) continue;
        f(weigh(p, g.key, g.members, other->members));
      }
    }
  }

  // Candidates are collected over all groups before any pair is added, so every group in a round
  // is weighed against the same matching.
  bool add_round() {
    std::vector<DuplicateKeyCandidate> candidates;
    for_each_group([&](const WeighedGroup& g) {
      for (const auto& [x, entry] : g.best.left) {
        if (entry.nodes.size() != 1) continue;
        const NodeId y = entry.nodes[0];
        const BestEntry& back = g.best.right.at(y);
        // The choice must hold in both directions. If x prefers y at 80 but y prefers another left
        // child at 90, neither x nor y is paired through this entry.
        if (back.best == entry.best && back.nodes.size() == 1 && back.nodes[0] == x)
          candidates.push_back({x, y, entry.best});
      }
    });
    std::sort(candidates.begin(), candidates.end(), [](const DuplicateKeyCandidate& a, const DuplicateKeyCandidate& b) {
      // Swapping a and b in the score position alone sorts scores downwards and ids upwards: (90,
      // left 2), (90, left 5), (80, left 3).
      return std::tie(b.score, a.left, a.right) < std::tie(a.score, b.left, b.right);
    });
    bool added = false;
    for (const DuplicateKeyCandidate& c : candidates) added |= m_.add_pair({c.left, c.right, c.score, MatchKind::Similar});
    return added;
  }

  void record_ambiguities() {
    for_each_group([&](const WeighedGroup& g) {
      // Walks the members rather than the map of results, so ambiguities are recorded in child
      // order. A left child with no candidate above the threshold has no entry and is passed over.
      for (NodeId x : g.lefts)
        if (const auto it = g.best.left.find(x); it != g.best.left.end())
          m_.record_ambiguity({it->second.nodes, x, it->second.best});
    });
  }

 private:
  // The returned reference stays valid while other groups are added, since `std::map` does not
  // move its elements.
  const WeighedGroup& weigh(const MatchPair& p, const tree::SemanticKeyRef& key, std::span<const NodeId> xs,
                            std::span<const NodeId> ys) {
    WeighedGroup& g = groups_[{p.left, key}];
    if (std::ranges::equal(g.lefts, xs) && std::ranges::equal(g.rights, ys)) return g;
    // The members are copied because the spans point into `KeyGroups` objects that last only for
    // the current matched pair.
    g.lefts.assign(xs.begin(), xs.end());
    g.rights.assign(ys.begin(), ys.end());
    // Cleared before the size check, so that a group leaving early cannot keep results for its
    // former members.
    g.best = {};
    const std::uint64_t pairs = std::uint64_t{xs.size()} * ys.size();
    g.too_large = pairs > kMaxMemberPairs;
    if (g.too_large) {
      const BoundHit hit{p.left, p.right, kDuplicateParentKeysPhase, pairs};
      // A group can be weighed in several rounds, so an equal hit is not listed twice.
      if (std::find(m_.bound_hits.begin(), m_.bound_hits.end(), hit) == m_.bound_hits.end())
        m_.bound_hits.push_back(hit);
      return g;
    }
    g.best = best_candidates(left_, right_, m_, g.lefts, g.rights, min_similarity_, bags_);
    return g;
  }

  const NormalizedTree& left_;
  const NormalizedTree& right_;
  Matching& m_;
  Score min_similarity_;
  BagCache bags_;
  std::map<std::pair<NodeId, tree::SemanticKeyRef>, WeighedGroup> groups_;
};

}  // namespace

void match_duplicate_parent_keys(const NormalizedTree& left, const NormalizedTree& right, Matching& m,
                                 ChangeCursors& cursors, Score min_similarity) {
  DuplicateKeys phase(left, right, m, min_similarity);
  // The two calls after a round put the matches that follow from its pairs into `m` before the
  // groups are built again. Ambiguities come last because `group_by_parent_key` skips the children
  // they name, which would withdraw them from later rounds.
  while (phase.add_round()) {
    propagate_single_children(left, right, m, cursors);
    match_unique_parent_keys(left, right, m, cursors);
  }
  phase.record_ambiguities();
}

}  // namespace kelm::merge::kernel::matching
