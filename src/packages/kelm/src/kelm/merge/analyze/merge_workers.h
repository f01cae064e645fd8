#pragma once
// How many units the merge analyses at once when the user does not say.

#include <cstddef>

namespace kelm::merge::analyze {

// The processors available to this process (its affinity mask), or 1 when unknown.
std::size_t default_merge_workers();

}  // namespace kelm::merge::analyze
