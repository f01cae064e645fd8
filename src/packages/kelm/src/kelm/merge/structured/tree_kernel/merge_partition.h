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

// `selections` in their set order; empty on the first merge of a join.
std::expected<MergedJoinOutput, std::string> merge_partition(const TreeJoinProtocol& join,
                                                             const policy::ContentFamilyMergePolicy& policy,
                                                             const TreeMergeRequest& request,
                                                             std::span<const ExactSelection> selections);

// One fact of partition `File`.
TreeJoinOutput file_join_output(merge::StructuredMergeOutput result);

// The fact of a per-file merge, for the partition given.
TreeJoinFact join_fact(merge::StructuredMergeOutput&& result, PartitionKey partition);

}  // namespace kelm::merge::structured::tree_kernel
