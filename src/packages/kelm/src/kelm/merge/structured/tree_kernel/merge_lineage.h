#pragma once
// Carries lineage through a join: every node of a merged partition gets the union of the
// contributors and origins of the input nodes it was made from, each input's lineage first
// aligned with the tree the merge actually used for it.

#include <expected>
#include <span>
#include <string>

#include "kelm/merge/kernel/matching/match_trees.h"
#include "kelm/merge/planning/dag_pipeline/dag_pipeline.h"
#include "kelm/merge/structured/tree_kernel/semantic_merge_state.h"

namespace kelm::merge::structured::tree_kernel {

using JoinRevision = planning::dag_pipeline::DagRevision<SemanticMergeComputation>;

// Replaces `joined`'s lineage of the fact's partition, over the fact's merged tree, and records
// what the fact's evidence attributes to definitions; the rest of the fact goes. `base` is the
// state the join merged against; `revisions` the join's revisions, which the fact's revision
// table names by (node, precedence). On failure `joined` is unchanged.
std::expected<void, std::string> record_fact_lineage(MergeFact fact, std::span<const JoinRevision> revisions,
                                                     const SemanticMergeComputation& base,
                                                     SemanticMergeComputation& joined,
                                                     const kernel::matching::MatchOptions& match_options);

}  // namespace kelm::merge::structured::tree_kernel
