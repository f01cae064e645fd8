#pragma once
// The lineage of the base game's file before any mod touched it: one entry per partition of the
// file as the unit's adapter cuts it, every node without contributors and with an empty set of
// origins.

#include <expected>
#include <map>
#include <string>

#include "kelm/merge/structured/policy/content_family_merge_policy.h"
#include "kelm/merge/structured/tree_kernel/semantic_merge_state.h"
#include "kelm/merge/structured/tree_kernel/tree_join.h"

namespace kelm::merge::structured::tree_kernel {

// `lowered`, when given, receives every partition as lowered, with its fraction widths.
std::expected<std::map<PartitionKey, PartitionLineage>, std::string> vanilla_root_lineage(
    const TreePartitionAdapter& adapter, const FileStatements& vanilla, const policy::ContentFamilyMergePolicy& policy,
    std::map<PartitionKey, SharedPartition>* lowered = nullptr);

}  // namespace kelm::merge::structured::tree_kernel
