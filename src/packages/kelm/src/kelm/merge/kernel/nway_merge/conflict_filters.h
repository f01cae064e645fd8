#pragma once
// What the N-way merge leaves out of its result: evidence and conflicts inside content that a
// decision took over, conflicts a required-slot conflict at the same place supersedes, and
// deletion conflicts nested in another over the same sources.

#include <set>
#include <vector>

#include "kelm/merge/kernel/class_mapping/class_mapping.h"
#include "kelm/merge/kernel/conflict/conflict.h"
#include "kelm/merge/kernel/nway_merge/materialize.h"

namespace kelm::merge::kernel::nway_merge {

void drop_covered_evidence(std::vector<nway_policy::MergeEvidence>& evidence, const Selections& selections,
                           const std::set<ClassId>& covered);

// The conflict filters, in order: covered, superseded by a required slot, nested deletions.
void filter_conflicts(std::vector<conflict::Conflict>& conflicts, const Selections& selections,
                      const std::set<ClassId>& covered, const class_mapping::RevisionClassMapping& mapping,
                      const tree::NormalizedTree& base);

// With one revision alone changing the file and the merge giving exactly its tree, no match was in
// doubt: every ambiguous-match conflict goes.
void drop_ambiguities_of_a_sole_change(std::vector<conflict::Conflict>& conflicts, const tree::NormalizedTree& base,
                                       const nway_policy::RevisionList& revisions, const tree::NormalizedTree& merged);

}  // namespace kelm::merge::kernel::nway_merge
