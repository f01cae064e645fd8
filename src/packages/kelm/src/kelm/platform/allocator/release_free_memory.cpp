#include "kelm/platform/allocator/release_free_memory.h"

#include <atomic>

namespace kelm::platform {
namespace {

std::atomic<FreeMemoryRelease> g_release{nullptr};
std::atomic<FreeMemoryRelease> g_prompt_return{nullptr};

}  // namespace

void set_free_memory_release(FreeMemoryRelease release) { g_release.store(release, std::memory_order_release); }

void release_free_memory() {
  if (const FreeMemoryRelease release = g_release.load(std::memory_order_acquire)) release();
}

void set_prompt_return(FreeMemoryRelease prompt) { g_prompt_return.store(prompt, std::memory_order_release); }

void return_freed_memory_at_once() {
  if (const FreeMemoryRelease prompt = g_prompt_return.load(std::memory_order_acquire)) prompt();
}

}  // namespace kelm::platform
