/*
 * Paints a frame from back to front: four stacked rows first, then the open dialogs, then the
 * selection. The middle row shows a progress popup while work runs and otherwise one of the two
 * views. All steps share one buffer, so their order decides what ends up on top.
 */
#include "kelm_cli/tui/browser/render/draw.h"

#include <array>

#include "kelm_cli/tui/browser/render/dialogs.h"
#include "kelm_cli/tui/browser/render/frame_parts.h"
#include "kelm_cli/tui/browser/render/playset_view.h"
#include "kelm_cli/tui/browser/render/review_view.h"
#include "kelm_cli/tui/term/layout.h"

namespace kelm_cli::tui::browser::render {
namespace {

void draw_main_area(const term::Rect& area, app::App& app, FrameClock::time_point now, term::Buffer& frame) {
  // Running work comes before the view choice, so a progress popup replaces the review even when
  // an older analysis exists. The Review view also needs an analysis; without one the Playset view
  // is drawn.
  if (const auto* analyzing = std::get_if<app::phase::Analyzing>(&app.phase)) {
    draw_analysis_popup(area, *analyzing, now, frame);
  } else if (const auto* build = std::get_if<app::phase::BuildingBaseData>(&app.phase)) {
    draw_base_data_popup(area, app, *build, now, frame);
  } else if (const app::AnalysisView* analysis = app.analysis(); analysis && app.view == app::BrowserView::Review) {
    // Once per frame: the list, its title and the detail all read the same rows.
    const std::vector<std::size_t> visible = app.visible_units();
    draw_review_view(area, app, *analysis, visible, frame);
  } else {
    draw_playset_view(area, app, frame);
  }
}

}  // namespace

void draw(term::Buffer& frame, app::App& app, FrameClock::time_point now) {
  using term::Constraint;
  // The fixed rows take 7, so a 24-row terminal leaves 17 for the main area, which asks for at
  // least 6.
  constexpr std::array rows{Constraint::length(1), Constraint::length(5), Constraint::min(6), Constraint::length(1)};
  const auto parts = term::split(frame.area(), term::Direction::vertical, rows);
  draw_header(parts[0], app, frame);
  draw_input_panel(parts[1], app, frame);
  draw_main_area(parts[2], app, now, frame);
  draw_status_row(parts[3], app, frame);
  // Overlays follow the rows because each clears the cells beneath it. The flags are tested
  // independently, so with several set the later one covers the earlier.
  if (app.options_dialog) draw_options_dialog(app, frame);
  if (app.confirm_leave_out) draw_leave_out_confirmation(app, frame);
  if (app.confirm_build) draw_build_confirmation(app, frame);
  if (app.help_open) draw_help_overlay(frame);
  // Comes last since it toggles reverse video on finished cells; anything painted afterwards would
  // overwrite the highlight.
  if (app.has_selection) draw_selection_highlight(app, frame);
}

}  // namespace kelm_cli::tui::browser::render
