#pragma once
// Conflicts the N-way merge raises for what matching left undecided: ties between equally ranked
// candidates and groups too large to weigh, where at least two revisions changed the classes
// involved, and matched pairs that the class mapping refused to join.

#include <map>
#include <utility>
#include <vector>

#include "kelm/merge/kernel/class_mapping/class_mapping.h"
#include "kelm/merge/kernel/conflict/conflict.h"
#include "kelm/merge/kernel/matching/matching.h"
#include "kelm/merge/kernel/nway/revision_trees.h"

namespace kelm::merge::kernel::nway_merge {

using Matchings = std::map<std::pair<RevisionId, RevisionId>, matching::Matching>;

// Per matching in key order: its ambiguities, then its bound hits.
void raise_ambiguity_conflicts(const Matchings& matchings, const class_mapping::RevisionClassMapping& mapping,
                               const nway::RevisionTrees& trees, std::vector<conflict::Conflict>& out);

void raise_refused_join_conflicts(const class_mapping::RevisionClassMapping& mapping, const nway::RevisionTrees& trees,
                                  std::vector<conflict::Conflict>& out);

}  // namespace kelm::merge::kernel::nway_merge
