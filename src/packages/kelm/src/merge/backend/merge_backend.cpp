/*
 * Accepts two lists of counts and leaves the first one unchanged.
 */
#include "merge/backend/merge_backend.h"

namespace kelm::merge::backend {

void add_stage_counts(std::vector<DependencyPairCount>&, std::vector<DependencyPairCount>) {}

}  // namespace kelm::merge::backend
