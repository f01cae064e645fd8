#pragma once
// The Review view of a finished analysis: the summary with the filter tabs and the search line,
// the units that pass the filter and the search, and the detail of the selected unit. Writes
// back the panels' rectangles and the first unit row shown.

#include <cstddef>
#include <span>

#include "kelm_cli/tui/browser/app/app.h"
#include "kelm_cli/tui/term/buffer.h"

namespace kelm_cli::tui::browser::render {

// `visible` is `App::visible_units` of this frame, computed once by the caller.
void draw_review_view(const term::Rect& area, app::App& app, const app::AnalysisView& analysis,
                      std::span<const std::size_t> visible, term::Buffer& buffer);

void draw_review_summary(const term::Rect& area, app::App& app, const app::AnalysisView& analysis,
                         term::Buffer& buffer);
void draw_units_list(const term::Rect& area, app::App& app, const app::AnalysisView& analysis,
                     std::span<const std::size_t> visible, term::Buffer& buffer);
void draw_unit_detail(const term::Rect& area, app::App& app, const app::AnalysisView& analysis,
                      std::span<const std::size_t> visible, term::Buffer& buffer);

}  // namespace kelm_cli::tui::browser::render
