#pragma once
// The browser's progress bar: cyan over a dark true-colour background.

#include <string>

#include "kelm_cli/tui/term/gauge.h"

namespace kelm_cli::tui::browser::render {

term::Gauge progress_bar(double ratio, std::string label);

}  // namespace kelm_cli::tui::browser::render
