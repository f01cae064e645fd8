#pragma once
// One whole frame of the terminal browser, drawn from the App: the header, the Input panel, the
// main area by phase (a view or a progress popup), the status row of key hints, the open dialogs
// and the mouse selection. Writes back into the App the rectangles of the panels it drew and the
// first rows of the mods table and the units list, so that mouse events map onto what the user
// saw; nothing else in the App changes.

#include <chrono>

#include "kelm_cli/tui/browser/app/app.h"
#include "kelm_cli/tui/term/buffer.h"

namespace kelm_cli::tui::browser::render {

using FrameClock = std::chrono::steady_clock;

// `now` gives the elapsed times of running work and the spinner's frame, so that a frame can be
// drawn at any instant.
void draw(term::Buffer& frame, app::App& app, FrameClock::time_point now);

}  // namespace kelm_cli::tui::browser::render
