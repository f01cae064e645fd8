#pragma once
// Allocator settings for the programs that link mimalloc (they define KELM_WITH_MIMALLOC).
//
// Loading, indexing and merging allocate and drop trees and records by the hundred megabytes,
// and on virtual machines a page fault costs about 13 µs whatever the page's size. Two things
// keep both the faults and the memory down:
// - The heap lives in one region that asks for 2 MiB pages (transparent huge pages, where the
//   system offers them on request): one fault maps 512 pages. The region is reserved, not
//   committed; its size is the machine's memory, and the allocator falls back to the system's
//   own mappings if it ever runs out.
// - The allocator hands freed memory back, but only after it has lain unused for 250 ms, so the
//   churn of one phase is reused rather than faulted in again.
// Before this, freed memory was kept for good (mimalloc's own 2 MiB pages cannot be handed
// back): the stress merge (vanilla, vu-1.37-martyrdom, missions-expanded-vu) peaked at
// 3.05-3.1 GB; handed back after 250 ms from this region, 2.2-2.5 GB in the same time, and the
// four-mod merge 1.7-1.8 GB against 2.2 GB. An explicit MIMALLOC_LARGE_OS_PAGES or
// MIMALLOC_ALLOW_DECOMMIT in the environment leaves the region out; any MIMALLOC_* setting still
// wins. Without mimalloc this does nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kelm/platform/allocator/release_free_memory.h"

#if KELM_WITH_MIMALLOC
#include <mimalloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kelm::platform {

#if KELM_WITH_MIMALLOC
namespace detail {

// Reserves address space for the heap, advised for 2 MiB pages, and hands it to the allocator as
// memory it commits and decommits itself.
inline void reserve_huge_page_heap() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return;
  constexpr std::size_t kAlign = std::size_t{32} << 20;  // the allocator's segment size
  const std::size_t size = static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size) / kAlign * kAlign;
  if (size == 0) return;
  void* mapped = ::mmap(nullptr, size + kAlign, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return;
  const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(mapped) + kAlign - 1) / kAlign * kAlign;
  void* region = reinterpret_cast<void*>(start);
  ::madvise(region, size, MADV_HUGEPAGE);
  if (!mi_manage_os_memory(region, size, /*is_committed=*/false, /*is_large=*/false, /*is_zero=*/true, -1))
    ::munmap(mapped, size + kAlign);
}

}  // namespace detail
#endif

inline void tune_allocator() {
#if KELM_WITH_MIMALLOC
  set_free_memory_release([] { mi_collect(/*force=*/true); });
  if (!std::getenv("MIMALLOC_EAGER_COMMIT_DELAY")) mi_option_set(mi_option_eager_commit_delay, 0);
  if (!std::getenv("MIMALLOC_DECOMMIT_DELAY")) mi_option_set(mi_option_decommit_delay, 250);
  if (std::getenv("MIMALLOC_LARGE_OS_PAGES") || std::getenv("MIMALLOC_ALLOW_DECOMMIT")) return;
  detail::reserve_huge_page_heap();
#endif
}

}  // namespace kelm::platform
