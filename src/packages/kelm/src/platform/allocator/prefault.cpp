#include "platform/allocator/prefault.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>

namespace kelm::platform {

namespace {

constexpr std::size_t kPageBytes = 4096;
// Below this a single thread's faults cost less than handing out the work.
constexpr std::size_t kParallelBytes = std::size_t{8} << 20;
// One task per 2 MiB: a transparent huge page is faulted (and zeroed) whole.
constexpr std::size_t kTaskBytes = std::size_t{2} << 20;

}  // namespace

void prefault(void* data, std::size_t bytes) {
  if (bytes < kParallelBytes) return;
  auto* base = static_cast<volatile std::uint8_t*>(data);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, (bytes + kTaskBytes - 1) / kTaskBytes, 1),
                    [&](const tbb::blocked_range<std::size_t>& tasks) {
                      const std::size_t end = std::min(bytes, tasks.end() * kTaskBytes);
                      for (std::size_t at = tasks.begin() * kTaskBytes; at < end; at += kPageBytes) base[at] = 0;
                    });
}

}  // namespace kelm::platform
