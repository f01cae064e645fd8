#pragma once
// The "[merge] mod_snapshot: " progress lines. They go to standard error whatever the
// verbosity; tests put their own sink in place to read them.

#include <functional>
#include <string_view>

namespace kelm::input::mod_snapshot {

using ProgressLineSink = std::function<void(std::string_view line)>;

// Writes one whole line (ending in "\n") to the current sink.
void emit_progress_line(std::string_view line);

// Replaces the sink (empty: standard error again) and gives the previous one.
ProgressLineSink set_progress_line_sink(ProgressLineSink sink);

// The log target of input resolution, under which snapshot warnings are logged.
inline constexpr std::string_view kInputResolutionLogTarget = "kelm::input::resolve";

}  // namespace kelm::input::mod_snapshot
