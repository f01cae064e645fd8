/*
 * Holds one process-wide function pointer and calls it on request; the acquire load pairs with the
 * release store that installed it.
 */
#include "kelm/platform/allocator/release_free_memory.h"

#include <atomic>

namespace kelm::platform {
namespace {

std::atomic<FreeMemoryRelease> g_release{nullptr};

}  // namespace

void set_free_memory_release(FreeMemoryRelease release) { g_release.store(release, std::memory_order_release); }

void release_free_memory() {
  if (const FreeMemoryRelease release = g_release.load(std::memory_order_acquire)) release();
}

}  // namespace kelm::platform
