/*
 * Counts the processors in the calling thread's affinity mask and falls back to 1, so callers
 * never get zero.
 */
#include "kelm/merge/analyze/merge_workers.h"

#include <sched.h>

namespace kelm::merge::analyze {

std::size_t default_merge_workers() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<std::size_t>(count) : 1;
}

}  // namespace kelm::merge::analyze
