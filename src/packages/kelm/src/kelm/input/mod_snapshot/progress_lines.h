#pragma once
// The progress lines of input resolution and the merge ("[check] mod_snapshot: ...", "[merge]
// analyze: start"). They go to standard error when the command's verbosity shows their level
// (logging/progress.h); tests put their own sink in place to read them.

#include <functional>
#include <string_view>

#include "kelm/logging/progress.h"

namespace kelm::input::mod_snapshot {

using ProgressLineSink = std::function<void(std::string_view line)>;

// Writes one whole line (ending in "\n") to the current sink, when `level` is shown.
void emit_progress_line(std::string_view line, logging::ProgressDetail level = logging::ProgressDetail::Detail);

// Replaces the sink (empty: standard error again) and gives the previous one.
ProgressLineSink set_progress_line_sink(ProgressLineSink sink);

// The log target of input resolution, under which snapshot warnings are logged.
inline constexpr std::string_view kInputResolutionLogTarget = "kelm::input::resolve";

}  // namespace kelm::input::mod_snapshot
