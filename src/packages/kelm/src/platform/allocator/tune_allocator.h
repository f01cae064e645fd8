#pragma once
// Allocator settings for the programs that link mimalloc (they define KELM_WITH_MIMALLOC).
//
// Loading and indexing allocate and drop trees and records by the hundred megabytes. By default
// the allocator hands freed memory back to the system and takes it again page by page, and on
// virtual machines the page faults then cost more than the work. Keeping freed memory and
// committing a thread's first segment at once removes most of them, and asking for 2 MiB pages
// (transparent huge pages, where the system offers them on request) makes one fault of 512: a
// cold merge of a four-mod playset went from 7.1-8.6 s to 5.6-6.4 s, for about 4% more peak
// memory (prefault.h has the page figures). An explicit MIMALLOC_* setting in the environment
// still wins. Without mimalloc this does nothing.

#include <cstdlib>

#if KELM_WITH_MIMALLOC
#include <mimalloc.h>
#endif

namespace kelm::platform {

inline void tune_allocator() {
#if KELM_WITH_MIMALLOC
  if (!std::getenv("MIMALLOC_ALLOW_DECOMMIT")) mi_option_set(mi_option_allow_decommit, 0);
  if (!std::getenv("MIMALLOC_EAGER_COMMIT_DELAY")) mi_option_set(mi_option_eager_commit_delay, 0);
  if (!std::getenv("MIMALLOC_LARGE_OS_PAGES")) mi_option_set(mi_option_large_os_pages, 1);
#endif
}

}  // namespace kelm::platform
