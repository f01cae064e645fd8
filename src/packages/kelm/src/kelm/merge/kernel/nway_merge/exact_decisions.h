#pragma once
// Conflict decisions made in an earlier run, checked against this run's inputs and turned into
// the overrides the N-way resolution applies: a decision counts only while every merge input it
// was made over is unchanged, so a changed file asks again.

#include <expected>
#include <map>
#include <span>

#include "kelm/merge/kernel/class_mapping/class_mapping.h"
#include "kelm/merge/kernel/conflict/exact_conflict_decision.h"
#include "kelm/merge/kernel/conflict/nway_merge_error.h"
#include "kelm/merge/kernel/nway/resolve_nway.h"
#include "kelm/merge/kernel/nway/revision_trees.h"

namespace kelm::merge::kernel::nway_merge {

struct DecidedConflicts {
  // The selected source of every accepted decision, by its conflict's id.
  std::map<conflict::ConflictNodeId, conflict::ConflictOrigin> decided;
  nway::ResolutionOverrides overrides;
};

// Stops at the first decision that does not fit.
std::expected<DecidedConflicts, conflict::NWayMergeError> apply_exact_decisions(
    std::span<const conflict::ExactConflictDecision> decisions, const std::map<RevisionId, MergeInputId>& inputs,
    const class_mapping::RevisionClassMapping& mapping, const nway::RevisionTrees& trees);

}  // namespace kelm::merge::kernel::nway_merge
