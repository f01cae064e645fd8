#pragma once
// A conflict decision made earlier (by the user or a project rule) and handed back to the N-way
// merge: the conflict as it was bound then, with its id of that time, and the chosen source.

#include "kelm/merge/kernel/conflict/conflict.h"

namespace kelm::merge::kernel::conflict {

struct ExactConflictDecision {
  // Carries the conflict node id recorded when the decision was made.
  BoundConflict conflict;
  // A node of one merge input, or a tombstone of a base node in one merge input.
  ConflictOrigin selected;
  friend bool operator==(const ExactConflictDecision&, const ExactConflictDecision&) = default;
};

}  // namespace kelm::merge::kernel::conflict
