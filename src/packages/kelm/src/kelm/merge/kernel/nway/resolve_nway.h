#pragma once
// The N-way resolution: classifies every class against the base, raises the conflicts that
// follow, lets the merge policy decide, applies conflict decisions made earlier, assigns merged
// parents and computes every merged child list.

#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "kelm/merge/kernel/conflict/conflict.h"
#include "kelm/merge/kernel/nway_policy/merge_policy.h"
#include "kelm/merge/kernel/nway_policy/selection_state.h"

namespace kelm::merge::kernel::nway {

using class_mapping::ClassId;

// The source that a decision chose for a class: a kept node (a node origin) or a base node that
// a revision deleted (a tombstone origin), with the nodes that back the decision.
struct ExactTarget {
  conflict::RevisionOrigin source;
  RevisionNodeSet sources;
};

struct ResolutionOverrides {
  std::map<ClassId, ExactTarget> targets;
  // The ancestors of a chosen node, in its own tree, by class.
  std::map<ClassId, RevisionNode> ancestors;
  // Merged parents that decisions fix; an absent value is a root.
  std::map<ClassId, std::optional<ClassId>> parents;
  // From decisions on ordering conflicts: the revision whose child list is taken.
  std::map<ClassId, RevisionId> child_orders;
  // Classes that decisions take out of the merge on their own.
  std::set<ClassId> deleted;
};

struct NWayResolution : nway_policy::NWaySelectionState {
  // Spent in the policy selection and in applying the overrides; saturates.
  std::uint64_t policy_ns = 0;
};

NWayResolution resolve_nway(const nway_policy::NWayContext& context, const tree::NormalizedTree& base,
                            const nway_policy::RevisionList& revisions, const nway_policy::MergePolicy& policy,
                            const ResolutionOverrides& overrides);

}  // namespace kelm::merge::kernel::nway
