#pragma once
// The values a merge computed from several mods' changes (a numeric reducer's sum or average,
// which no single mod wrote) or chose among them (the last mod's change, the largest value):
// listed in the report beside the conflicts, so that a modder sees the mods, their values and the
// result and can choose another mod's value instead.

#include <map>
#include <span>
#include <vector>

#include "kelm/merge/backend/unit_conflict_descriptor.h"
#include "kelm/merge/structured/tree_kernel/partition.h"
#include "kelm/merge/structured/tree_kernel/semantic_merge_state.h"
#include "kelm/merge/analyze/merge_report.h"

namespace kelm::merge::backend {

// One record per merged value of the final partitions, its path left for the caller to fill
// with the unit's output path: the reason names the address, the base game's value, each mod's
// value (read in `deltas`), the result and how `policies` reached it, and one leaf (no conflict
// id) names the address and the mods that reached it.
std::vector<model::merge::MergeReportConflictResolution> merged_value_records(
    const std::map<structured::tree_kernel::PartitionKey, structured::tree_kernel::PartitionLineage>& lineage,
    std::span<const structured::tree_kernel::ContributorDelta> deltas, const game::eu4::content::MergePolicies& policies,
    const ModVersions& versions);

}  // namespace kelm::merge::backend
