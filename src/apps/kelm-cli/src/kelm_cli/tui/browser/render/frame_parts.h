#pragma once
// The parts of the browser frame around the views: the header and Input panel at the top, the
// progress popups of running work, the status row, and the selection highlight over it all.

#include <chrono>

#include "kelm_cli/tui/browser/app/app.h"
#include "kelm_cli/tui/term/buffer.h"

namespace kelm_cli::tui::browser::render {

void draw_header(const term::Rect& area, const app::App& app, term::Buffer& buffer);
void draw_input_panel(const term::Rect& area, app::App& app, term::Buffer& buffer);
void draw_status_row(const term::Rect& area, const app::App& app, term::Buffer& buffer);

void draw_analysis_popup(const term::Rect& main_area, const app::phase::Analyzing& analyzing,
                         std::chrono::steady_clock::time_point now, term::Buffer& buffer);
void draw_base_data_popup(const term::Rect& main_area, const app::App& app, const app::phase::BuildingBaseData& build,
                          std::chrono::steady_clock::time_point now, term::Buffer& buffer);

// Toggles reverse video on the cells of the App's selection.
void draw_selection_highlight(const app::App& app, term::Buffer& buffer);

}  // namespace kelm_cli::tui::browser::render
