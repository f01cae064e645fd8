#include "kelm/platform/allocator/prefault.h"

#include <sys/mman.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>

namespace kelm::platform {

namespace {

constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;
// Below this a single thread's faults cost less than handing out the work.
constexpr std::size_t kParallelBytes = std::size_t{8} << 20;
// One task per 2 MiB of pages.
constexpr std::size_t kTaskBytes = std::size_t{2} << 20;

}  // namespace

void prefer_large_pages(void* data, std::size_t bytes) {
  if (bytes < kParallelBytes) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
  const std::uintptr_t end = (start + bytes) / kLargePageBytes * kLargePageBytes;
  // Advice only: where it is refused, the pages are simply faulted in as they come.
  if (end > first) (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void prefault(void* data, std::size_t bytes) {
  if (bytes < kParallelBytes) return;
  prefer_large_pages(data, bytes);
  auto* base = static_cast<volatile std::uint8_t*>(data);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, (bytes + kTaskBytes - 1) / kTaskBytes, 1),
                    [&](const tbb::blocked_range<std::size_t>& tasks) {
                      const std::size_t end = std::min(bytes, tasks.end() * kTaskBytes);
                      for (std::size_t at = tasks.begin() * kTaskBytes; at < end; at += kPageBytes) base[at] = 0;
                    });
}

}  // namespace kelm::platform
