#pragma once
// The matchings an N-way merge joins into classes: the base against every revision, then every
// pair of revisions in list order, seeded with what their two base matchings agree on.
//
// Many mods often carry the same copy of a definition, so revisions whose trees read the same are
// matched once: a matching depends on nothing but the two trees (and the seed their base
// matchings make), so every revision of a group gets the first one's matchings. A pair matching
// that pairs nothing beyond its seed and records no ambiguity or bound hit is left out: the base
// matchings, joined first, have put each of its pairs into one class already, so its joins would
// change nothing and it raises no conflict. The work then grows with the number of distinct trees
// rather than with the square of the revisions.

#include <span>

#include "kelm/merge/kernel/matching/matching.h"
#include "kelm/merge/kernel/nway_merge/matching_conflicts.h"
#include "kelm/merge/kernel/nway_policy/selection_state.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"

namespace kelm::merge::kernel::nway_merge {

// A matching of two trees made before the merge, with the default options (a DAG node's
// observation matches its baseline's tree against its own). The merge takes it instead of
// matching a revision against the base again when the two trees read the same as the merge's.
struct KnownMatching {
  const tree::NormalizedTree* base = nullptr;
  const tree::NormalizedTree* revision = nullptr;
  const matching::Matching* matching = nullptr;
};

Matchings match_revisions(const tree::NormalizedTree& base, const nway_policy::RevisionList& revisions,
                          std::span<const KnownMatching> known = {});

// Whether the two trees agree in every node's label, value, key, signature, order, cardinality,
// links and digest (what the matcher reads), neither carrying a merged record.
bool trees_read_the_same(const tree::NormalizedTree& a, const tree::NormalizedTree& b);

}  // namespace kelm::merge::kernel::nway_merge
