/*
 * Keeps the process-wide sink in atomics and passes events to it without a lock. Whichever install
 * function claims g_installed first stores its pointer afterwards; until that store, events are
 * dropped. emit wraps its arguments in an Event for emit_event, which prefers the event sink and
 * flattens fields into text for the plain one.
 */
#include "kelm/logging/log.h"

#include <atomic>

namespace kelm::logging {
namespace {
std::atomic<bool> g_installed{false};
std::atomic<Sink> g_sink{nullptr};
std::atomic<EventSink> g_event_sink{nullptr};
std::atomic<EnabledFn> g_enabled{nullptr};

bool claim_installation() {
  bool expected = false;
  // The exchange succeeds for one caller only, and the flag is not reset, so an installed sink
  // stays.
  return g_installed.compare_exchange_strong(expected, true);
}
}  // namespace

bool install_sink(Sink sink) {
  if (!claim_installation()) return false;
  g_sink.store(sink, std::memory_order_release);
  return true;
}

bool install_event_sink(EventSink sink) {
  if (!claim_installation()) return false;
  g_event_sink.store(sink, std::memory_order_release);
  return true;
}

void install_enabled(EnabledFn fn) { g_enabled.store(fn, std::memory_order_release); }

bool enabled(Level level, std::string_view target) {
  if (level == Level::Off) return false;
  if (g_sink.load(std::memory_order_acquire) == nullptr &&
      g_event_sink.load(std::memory_order_acquire) == nullptr) {
    return false;
  }
  EnabledFn fn = g_enabled.load(std::memory_order_acquire);
  // Without a filter, every level but Off counts as enabled once a sink exists.
  return fn == nullptr || fn(level, target);
}

void emit(Level level, std::string_view target, std::string_view message) {
  emit_event(Event{level, target, message, {}});
}

void emit_event(const Event& event) {
  // The filter is not consulted here: direct callers reach the sink whatever `enabled` would say.
  if (event.level == Level::Off) return;
  if (EventSink sink = g_event_sink.load(std::memory_order_acquire)) {
    sink(event);
    return;
  }
  Sink sink = g_sink.load(std::memory_order_acquire);
  if (sink == nullptr) return;
  if (event.fields.empty()) {
    sink(event.level, event.target, event.message);
    return;
  }
  std::string line(event.message);
  for (const Field& f : event.fields) {
    line += ' ';
    line += f.name;
    line += '=';
    line += f.value;
  }
  sink(event.level, event.target, line);
}

}  // namespace kelm::logging
