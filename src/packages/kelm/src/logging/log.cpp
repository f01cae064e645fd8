/*
 * Keeps one process-wide sink and an optional filter in atomics, so events can be sent while
 * either is being installed.
 */
#include "logging/log.h"

#include <atomic>

namespace kelm::logging {
namespace {
std::atomic<Sink> g_sink{nullptr};
std::atomic<EnabledFn> g_enabled{nullptr};
}  // namespace

bool install_sink(Sink sink) {
  Sink expected = nullptr;
  // The exchange succeeds only while the slot is null, so a later sink never displaces an earlier
  // one.
  return g_sink.compare_exchange_strong(expected, sink);
}

void install_enabled(EnabledFn fn) { g_enabled.store(fn); }

bool enabled(Level level, std::string_view target) {
  if (g_sink.load(std::memory_order_acquire) == nullptr) return false;
  EnabledFn fn = g_enabled.load(std::memory_order_acquire);
  // Without a filter, each level passes.
  return fn == nullptr || fn(level, target);
}

void emit(Level level, std::string_view target, std::string_view message) {
  if (Sink sink = g_sink.load(std::memory_order_acquire)) sink(level, target, message);
}

}  // namespace kelm::logging
