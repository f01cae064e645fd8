#pragma once
// Records of what a merge made or kept that no conflict asked about (a computed number,
// conditions joined as alternatives, a removal the family keeps): listed in the report beside
// the conflicts with one leaf naming the place and the mods, and no conflict id, so that the
// review shows each under its unit without a question.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kelm/merge/analyze/merge_report.h"
#include "kelm/merge/backend/unit_conflict_descriptor.h"

namespace kelm::merge::backend {

// A mod as a record names it, its version "unknown" when the run knows none.
model::merge::MergeReportConflictContributor noted_contributor(std::string mod_id, std::uint64_t precedence,
                                                               const ModVersions& versions);

// One record: `reason`, and one leaf at `address_path`/`address_key` naming `mods` by
// precedence, then mod id.
model::merge::MergeReportConflictResolution noted_record(
    std::string address_path, std::string address_key, std::string reason,
    std::vector<model::merge::MergeReportConflictContributor> mods);

// The same at a key path: its last component the key, the others joined with '/' the path.
model::merge::MergeReportConflictResolution noted_record(
    std::span<const std::string> address, std::string reason,
    std::vector<model::merge::MergeReportConflictContributor> mods);

}  // namespace kelm::merge::backend
