#pragma once
// Allocator settings for the programs that link mimalloc (they define KELM_WITH_MIMALLOC).
//
// Loading and indexing allocate and drop trees and records by the hundred megabytes. By default
// the allocator hands freed memory back to the system and takes it again page by page, and on
// virtual machines the page faults then cost more than the work. Keeping freed memory and
// committing a thread's first segment at once removes most of them. 2 MiB pages are not asked
// for: where the system hands them out on request, each first touch of one may compact memory
// first, which made the index's joined lists slower to fill and the peak higher than 4 KiB
// pages do. An explicit MIMALLOC_* setting in the environment still wins. Without mimalloc this
// does nothing.

#include <cstdlib>

#if KELM_WITH_MIMALLOC
#include <mimalloc.h>
#endif

namespace kelm::platform {

inline void tune_allocator() {
#if KELM_WITH_MIMALLOC
  if (!std::getenv("MIMALLOC_ALLOW_DECOMMIT")) mi_option_set(mi_option_allow_decommit, 0);
  if (!std::getenv("MIMALLOC_EAGER_COMMIT_DELAY")) mi_option_set(mi_option_eager_commit_delay, 0);
#endif
}

}  // namespace kelm::platform
