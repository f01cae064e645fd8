#pragma once
// Carries lineage through a join: every node of a merged partition gets the union of the
// contributors and origins of the input nodes it was made from, each input's lineage first
// aligned with the tree the merge actually used for it.

#include <cstddef>
#include <expected>
#include <map>
#include <mutex>
#include <span>
#include <string>

#include "kelm/merge/kernel/matching/match_trees.h"
#include "kelm/merge/planning/dag_pipeline/dag_pipeline.h"
#include "kelm/merge/structured/tree_kernel/merge_partition.h"
#include "kelm/merge/structured/tree_kernel/semantic_merge_state.h"

namespace kelm::merge::structured::tree_kernel {

using JoinRevision = planning::dag_pipeline::DagRevision<SemanticMergeComputation>;

// What a join keeps of one fact: the lineage of the fact's partition over its merged tree, and
// what the fact's evidence attributes to definitions.
struct FactLineage {
  PartitionKey partition;
  PartitionLineage lineage;
  FactEvidence evidence;
};

// The lineage of the fact's partition; the rest of the fact goes. `base` is the state the join
// merged against; `revisions` the join's revisions, which the fact's revision table names by
// (node, precedence).
std::expected<FactLineage, std::string> fact_lineage(MergeFact fact, std::span<const JoinRevision> revisions,
                                                     const SemanticMergeComputation& base,
                                                     const kernel::matching::MatchOptions& match_options);

// Replaces `joined`'s lineage of the partition and adds the evidence.
void apply_fact_lineage(FactLineage recorded, SemanticMergeComputation& joined);

// Both in one step. On failure `joined` is unchanged.
std::expected<void, std::string> record_fact_lineage(MergeFact fact, std::span<const JoinRevision> revisions,
                                                     const SemanticMergeComputation& base,
                                                     SemanticMergeComputation& joined,
                                                     const kernel::matching::MatchOptions& match_options);

// Records each fact's lineage on the thread that merged the fact, as soon as it is merged, and
// keeps the results for the join to apply in the order of the facts. The join's revisions and
// base state are only read, so facts of partitions merged side by side are recorded side by side.
class FactLineageRecorder final : public MergeFactRecorder {
 public:
  FactLineageRecorder(std::span<const JoinRevision> revisions, const SemanticMergeComputation& base,
                      const kernel::matching::MatchOptions& match_options)
      : revisions_(revisions), base_(base), match_options_(match_options) {}

  void record(std::size_t position, MergeFact fact) const override;
  // Every recorded lineage into `joined`, in the order of the facts; the first fact whose lineage
  // failed ends it with that failure.
  std::expected<void, std::string> apply(SemanticMergeComputation& joined);

 private:
  std::span<const JoinRevision> revisions_;
  const SemanticMergeComputation& base_;
  const kernel::matching::MatchOptions& match_options_;
  mutable std::mutex mutex_;
  mutable std::map<std::size_t, std::expected<FactLineage, std::string>> recorded_;
};

}  // namespace kelm::merge::structured::tree_kernel
