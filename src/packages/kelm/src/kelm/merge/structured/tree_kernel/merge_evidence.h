#pragma once
// The merge trace of a unit's definitions: who contributed to each merged definition, which
// policy its family applies, and whether the merge adopted one contribution, let one override
// the others, or united several; the merge facts' evidence tells apart unions that really took
// from several contributions.

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "kelm/game/eu4/content/content_family_descriptor.h"
#include "kelm/merge/structured/tree_kernel/fact_evidence.h"
#include "kelm/model/merge/merge_trace.h"

namespace kelm::merge::structured::tree_kernel {

// Definition key to the mod ids whose contributions reached it, in contribution order.
using ContributorsByKey = std::map<std::string, std::vector<std::string>, std::less<>>;
// Definition key to the trace records known for it.
using TraceContributorsByKey = std::map<std::string, std::vector<model::merge::MergeTraceContributor>, std::less<>>;

// A precedence or DAG level that is not known.
inline constexpr std::uint64_t kMissingTraceNumber = std::numeric_limits<std::uint64_t>::max();

// One entry per key of `contributors`. Without `facts` the decisions follow the contributor
// counts alone.
model::merge::MergeTraceDefinitions project_merge_evidence(
    const ContributorsByKey& contributors, const TraceContributorsByKey& trace_contributors,
    const game::eu4::content::ContentFamilyDescriptor& family, const std::vector<SharedFactEvidence>* facts);

}  // namespace kelm::merge::structured::tree_kernel
