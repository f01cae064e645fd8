#pragma once
// The Playset view: what to do next, the mods of the detected playset in load order with their
// status, the selected mod, and the inspection's readiness issues. Writes back the panels'
// rectangles and the first mod row shown.

#include "kelm_cli/tui/browser/app/app.h"
#include "kelm_cli/tui/term/buffer.h"
#include "kelm_cli/tui/term/text.h"

namespace kelm_cli::tui::browser::render {

void draw_playset_view(const term::Rect& area, app::App& app, term::Buffer& buffer);

// The panels of the view, each into its own area.
void draw_next_step(const term::Rect& area, app::App& app, term::Buffer& buffer);
void draw_mods_table(const term::Rect& area, app::App& app, term::Buffer& buffer);
void draw_selected_mod(const term::Rect& area, app::App& app, term::Buffer& buffer);
void draw_issues(const term::Rect& area, app::App& app, term::Buffer& buffer);

// What the Issues panel shows: the failure of the last analysis, the readiness issues and the
// dependencies missing from the playset, or that there are none.
term::Text issue_panel_lines(const app::App& app);

}  // namespace kelm_cli::tui::browser::render
