#pragma once
// The logging facade every subsystem writes through. The command line installs the real
// layers (levels, target filters, line shapes); until then events go nowhere, so library code
// and tests can log freely.

#include <fmt/format.h>

#include <string_view>

namespace kelm::logging {

enum class Level { Trace, Debug, Info, Warn, Error, Off };

// Fixed targets of the two progress streams; the emitting code and the layers share them.
inline constexpr std::string_view kGraphProgressTarget = "kelm::progress::graph";
inline constexpr std::string_view kCheckProgressTarget = "kelm::progress::check";

// A sink receives every event; it must accept calls from any thread.
using Sink = void (*)(Level level, std::string_view target, std::string_view message);

// Installs the process-wide sink. Returns false when one was installed before.
bool install_sink(Sink sink);
bool enabled(Level level, std::string_view target);
void emit(Level level, std::string_view target, std::string_view message);

// Optional level filter consulted by `enabled`, so that callers can skip formatting work.
using EnabledFn = bool (*)(Level level, std::string_view target);
void install_enabled(EnabledFn fn);

template <typename... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(level, target)) return;
  emit(level, target, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace kelm::logging

#define KELM_LOG(level, target, ...) ::kelm::logging::log(::kelm::logging::Level::level, target, __VA_ARGS__)
#define KELM_TRACE(target, ...) KELM_LOG(Trace, target, __VA_ARGS__)
#define KELM_DEBUG(target, ...) KELM_LOG(Debug, target, __VA_ARGS__)
#define KELM_INFO(target, ...) KELM_LOG(Info, target, __VA_ARGS__)
#define KELM_WARN(target, ...) KELM_LOG(Warn, target, __VA_ARGS__)
#define KELM_ERROR(target, ...) KELM_LOG(Error, target, __VA_ARGS__)
