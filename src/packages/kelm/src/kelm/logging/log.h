#pragma once
// The logging facade every subsystem writes through. The command line installs the real
// layers (levels, target filters, line shapes; see "logging/layers.h"); before it does, events
// go nowhere, so library code and tests can log freely.
//
//   KELM_DEBUG(target, "read {} files", n);
//   kelm::logging::log_fields(Level::Info, target, {field("elapsed_ms", ms)}, "stage done");

#include <fmt/format.h>

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace kelm::logging {

enum class Level { Trace, Debug, Info, Warn, Error, Off };

// Fixed targets of the two progress streams; the emitting code and the layers share them.
inline constexpr std::string_view kGraphProgressTarget = "kelm::progress::graph";
inline constexpr std::string_view kCheckProgressTarget = "kelm::progress::check";

// One name=value pair carried by an event besides its message.
struct Field {
  std::string_view name;
  std::string value;
};

template <typename T>
Field field(std::string_view name, const T& value) {
  return Field{name, fmt::format("{}", value)};
}

struct Event {
  Level level = Level::Info;
  std::string_view target;
  std::string_view message;
  std::span<const Field> fields;
};

// A sink receives every event; it must accept calls from any thread. Two shapes exist: the
// plain one sees the fields appended to the message as " name=value".
using Sink = void (*)(Level level, std::string_view target, std::string_view message);
using EventSink = void (*)(const Event& event);

// Install the process-wide sink. Only one sink of either shape can ever be installed: these
// return false when one was installed before.
bool install_sink(Sink sink);
bool install_event_sink(EventSink sink);

// Optional level filter consulted by `enabled`, so that callers can skip formatting work.
using EnabledFn = bool (*)(Level level, std::string_view target);
void install_enabled(EnabledFn fn);

bool enabled(Level level, std::string_view target);
void emit(Level level, std::string_view target, std::string_view message);
void emit_event(const Event& event);

template <typename... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(level, target)) return;
  emit(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void log_fields(Level level, std::string_view target, std::initializer_list<Field> fields,
                fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(level, target)) return;
  const std::string message = fmt::format(format, std::forward<Args>(args)...);
  emit_event(Event{level, target, message, std::span<const Field>(fields.begin(), fields.size())});
}

}  // namespace kelm::logging

#define KELM_LOG(level, target, ...) ::kelm::logging::log(::kelm::logging::Level::level, target, __VA_ARGS__)
#define KELM_TRACE(target, ...) KELM_LOG(Trace, target, __VA_ARGS__)
#define KELM_DEBUG(target, ...) KELM_LOG(Debug, target, __VA_ARGS__)
#define KELM_INFO(target, ...) KELM_LOG(Info, target, __VA_ARGS__)
#define KELM_WARN(target, ...) KELM_LOG(Warn, target, __VA_ARGS__)
#define KELM_ERROR(target, ...) KELM_LOG(Error, target, __VA_ARGS__)
