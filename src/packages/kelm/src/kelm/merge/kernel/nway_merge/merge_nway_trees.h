#pragma once
// The N-way merge of one script file's normalized trees: matching, classes, deltas, resolution
// under the content family's policy, materialization of the merged tree, and the conflicts left
// open, bound to the merge inputs. A call keeps no state, so merges may run on any threads.

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "kelm/merge/kernel/conflict/exact_conflict_decision.h"
#include "kelm/merge/kernel/conflict/nway_merge_error.h"
#include "kelm/merge/kernel/delta/revision_delta.h"
#include "kelm/merge/kernel/nway_merge/revision_matchings.h"
#include "kelm/merge/kernel/nway_policy/merge_policy.h"
#include "kelm/merge/kernel/nway_policy/selection_state.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"

namespace kelm::merge::kernel::nway_merge {

struct NWayMergeOutput {
  tree::NormalizedTree merged;
  std::vector<nway_policy::MergeEvidence> evidence;
  // Open conflicts in ascending id order, each id once.
  std::vector<conflict::BoundConflict> conflicts;
  std::map<RevisionId, MergeInputId> inputs;
  // Per merged node, in node order: the source nodes it was built from.
  std::vector<std::pair<std::uint32_t, RevisionNodeSet>> provenance;
  std::map<RevisionId, delta::RevisionDelta> deltas;
  // Elapsed nanoseconds, saturating: matching, deltas, the rest of the merge less the policy's
  // share, and the policy selection.
  std::uint64_t matching_ns = 0;
  std::uint64_t delta_ns = 0;
  std::uint64_t merge_ns = 0;
  std::uint64_t policy_ns = 0;
};

// `revisions` in the caller's order, which is the order of matching and resolution. `known`:
// matchings made before, taken where their trees read the same as the base and a revision.
std::expected<NWayMergeOutput, conflict::NWayMergeError> merge_nway_trees(
    const tree::NormalizedTree& base, const nway_policy::RevisionList& revisions,
    const nway_policy::MergePolicy& policy, std::span<const conflict::ExactConflictDecision> resolutions,
    std::span<const KnownMatching> known = {});

}  // namespace kelm::merge::kernel::nway_merge
