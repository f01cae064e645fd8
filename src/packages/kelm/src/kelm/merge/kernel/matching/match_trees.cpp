/*
 * Runs the matching phases in a fixed order over one growing `Matching`. Roots, seed pairs and
 * unique global keys come first, so later phases cannot take their nodes, since a matched node is
 * refused a second pair. The phases that follow unambiguous keys and single children run again
 * after the identical-subtree and similarity phases, to carry new pairs further down. Undecided
 * signatures are recorded near the end, and a seed, if given, finally filters both pairs and
 * candidates.
 */
#include "kelm/merge/kernel/matching/match_trees.h"

#include <map>

#include "kelm/merge/kernel/matching/identical_subtrees.h"
#include "kelm/merge/kernel/matching/namespace_groups.h"
#include "kelm/merge/kernel/matching/node_tests.h"
#include "kelm/merge/kernel/matching/propagation.h"
#include "kelm/merge/kernel/matching/similarity_passes.h"

namespace kelm::merge::kernel::matching {

using tree::NormalizedTree;

namespace {

// Half of `kCertain`: the root pair is assumed from its position, not proved by content.
constexpr Score kHalf = 500000;

void match_roots(const NormalizedTree& left, const NormalizedTree& right, Matching& m) {
  const NodeId l = left.root();
  const NodeId r = right.root();
  // Incompatible roots are left unpaired here, and the later phases still run.
  if (!kinds_compatible(left, right, l, r)) return;
  if (subtree_pairing(left, right, l, r))
    match_identical_subtree(left, right, m, l, r);
  else
    m.add_pair({l, r, kHalf, MatchKind::Assumed});
}

// Only the seed's pairs themselves are added, never their subtrees.
void apply_seed(const NormalizedTree& left, const NormalizedTree& right, Matching& m, const Matching& seed) {
  // Pairs arrive in ascending left order, so a parent's seed pair is added before its children's.
  // `can_match` relies on this: a `Parent`-scoped key needs the parents paired in `m` already.
  seed.for_each_pair([&](const MatchPair& p) {
    if (!left.contains(p.left) || !right.contains(p.right) || !can_match(left, right, m, p.left, p.right)) return;
    if (subtree_pairing(left, right, p.left, p.right))
      m.add_pair({p.left, p.right, kCertain, MatchKind::Identical});
    else
      m.add_pair({p.left, p.right, p.score, MatchKind::Assumed});
  });
}

std::map<tree::SemanticKeyRef, std::vector<NodeId>> global_keys(const NormalizedTree& t) {
  std::map<tree::SemanticKeyRef, std::vector<NodeId>> out;
  for (NodeId n = 0; n < t.size(); ++n)
    if (const auto key = t.semantic_key(n); key && key->scope == tree::SemanticKeyScope::Global)
      out[*key].push_back(n);
  return out;
}

void match_unique_global_keys(const NormalizedTree& left, const NormalizedTree& right, Matching& m) {
  const auto ls = global_keys(left);
  if (ls.empty()) return;
  const auto rs = global_keys(right);
  for (const auto& [key, nodes] : ls) {
    // A key held twice on either side does not tell which node is meant, so it is left to the
    // later phases.
    if (nodes.size() != 1) continue;
    const auto it = rs.find(key);
    if (it == rs.end() || it->second.size() != 1) continue;
    if (kinds_compatible(left, right, nodes[0], it->second[0]))
      m.add_pair({nodes[0], it->second[0], kCertain, MatchKind::UniqueKey});
  }
}

// Pairs and candidates whose nearest `Boundary`-keyed ancestors the seed does not pair are dropped
// (boundaries new to both sides answer to their own pair); the log stays as it is.
void filter_by_seed_lineage(const NormalizedTree& left, const NormalizedTree& right, Matching& m,
                            const Matching& seed) {
  // The predicate reads `m` while pairs are being dropped. Ascending left order means that a
  // boundary's own pair is decided before those of its descendants, which then see the outcome.
  m.remove_pairs_if([&](const MatchPair& p) { return !seed_lineage_consistent(left, right, seed, m, p.left, p.right); });
  auto& records = m.ambiguities.records;
  for (Ambiguity& a : records)
    std::erase_if(a.candidates, [&](NodeId c) { return !seed_lineage_consistent(left, right, seed, m, a.left, c); });
  std::erase_if(records, [](const Ambiguity& a) { return a.candidates.empty(); });
  m.ambiguities.rebuild_indexes();
}

}  // namespace

Matching match_trees(const MatchOptions& options, const NormalizedTree& left, const NormalizedTree& right,
                     const Matching* seed) {
  Matching m;
  // One set of cursors is passed through all the propagating calls, so it has to live as long as
  // `m` grows here.
  ChangeCursors cursors;
  match_roots(left, right, m);
  if (seed) apply_seed(left, right, m, *seed);
  match_unique_global_keys(left, right, m);

  propagate_single_children(left, right, m, cursors);
  match_unique_parent_keys(left, right, m, cursors);
  match_namespace_groups(left, right, m, cursors, options.min_similarity);
  match_unique_signatures(left, right, m, cursors);

  match_identical_top_down(left, right, m, options.min_height);

  match_duplicate_parent_keys(left, right, m, cursors, options.min_similarity);
  match_unique_parent_keys(left, right, m, cursors);
  match_namespace_groups(left, right, m, cursors, options.min_similarity);

  match_similar_containers(left, right, m, options.min_similarity);

  propagate_single_children(left, right, m, cursors);
  match_unique_parent_keys(left, right, m, cursors);
  recover_children(left, right, m, cursors, options.recovery_max_size);
  match_unique_parent_keys(left, right, m, cursors);
  match_duplicate_parent_keys(left, right, m, cursors, options.min_similarity);
  match_unique_parent_keys(left, right, m, cursors);
  match_unique_signatures(left, right, m, cursors);
  recover_children(left, right, m, cursors, options.recovery_max_size);

  record_signature_ambiguities(left, right, m);
  // Stays behind every phase: the removals are not logged, and a phase run afterwards could pair
  // the freed nodes again. Following the ambiguity recording, it also filters those candidates.
  if (seed) filter_by_seed_lineage(left, right, m, *seed);
  return m;
}

}  // namespace kelm::merge::kernel::matching
