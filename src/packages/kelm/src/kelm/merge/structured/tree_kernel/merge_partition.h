#pragma once
// One N-way tree merge of a partition through the unit's tree join, with its revisions numbered
// and every fact bound to the revision table; and how the file-level joins turn the per-file
// merge's result into a join output.

#include <expected>
#include <span>
#include <string>

#include "kelm/merge/structured/merge/merge_file_partition.h"
#include "kelm/merge/structured/tree_kernel/tree_join.h"

namespace kelm::merge::structured::tree_kernel {

// Takes the facts of `merge_partition`, each bound to the merge's revision table, as the tree
// join hands them over (see `FactRecorder`).
class MergeFactRecorder {
 public:
  virtual ~MergeFactRecorder() = default;
  virtual void record(std::size_t position, MergeFact fact) const = 0;
};

// `selections` in their set order; empty on the first merge of a join. With a recorder the facts
// go to it and the output lists none.
std::expected<MergedJoinOutput, std::string> merge_partition(const TreeJoinProtocol& join,
                                                             const policy::ContentFamilyMergePolicy& policy,
                                                             const TreeMergeRequest& request,
                                                             std::span<const ExactSelection> selections,
                                                             const MergeFactRecorder* recorder = nullptr);

// One fact of partition `File`, listed in the output or handed to the recorder.
TreeJoinOutput file_join_output(merge::StructuredMergeOutput result, const FactRecorder* recorder = nullptr);

// The fact of a per-file merge, for the partition given.
TreeJoinFact join_fact(merge::StructuredMergeOutput&& result, PartitionKey partition);

}  // namespace kelm::merge::structured::tree_kernel
