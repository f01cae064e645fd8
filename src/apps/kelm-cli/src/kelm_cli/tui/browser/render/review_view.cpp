/*
 * Lays out the review and draws its detail panel. The summary gets four rows across the top; below
 * it the unit list takes 42 percent of the width and the detail the rest. List and detail receive
 * the same `visible` indices, so that a selected position means the same unit in both.
 */
#include "kelm_cli/tui/browser/render/review_view.h"

#include <array>

#include "kelm_cli/tui/browser/render/panel.h"
#include "kelm_cli/tui/browser/render/theme.h"
#include "kelm_cli/tui/browser/render/unit_detail.h"
#include "kelm_cli/tui/term/layout.h"
#include "kelm_cli/tui/term/paragraph.h"

namespace kelm_cli::tui::browser::render {

void draw_review_view(const term::Rect& area, app::App& app, const app::AnalysisView& analysis,
                      std::span<const std::size_t> visible, term::Buffer& buffer) {
  using term::Constraint;
  constexpr std::array rows{Constraint::length(4), Constraint::min(3)};
  const auto main = term::split(area, term::Direction::vertical, rows);
  constexpr std::array columns{Constraint::percentage(42), Constraint::percentage(58)};
  const auto lower = term::split(main[1], term::Direction::horizontal, columns);
  draw_review_summary(main[0], app, analysis, buffer);
  draw_units_list(lower[0], app, analysis, visible, buffer);
  draw_unit_detail(lower[1], app, analysis, visible, buffer);
}

void draw_unit_detail(const term::Rect& area, app::App& app, const app::AnalysisView& analysis,
                      std::span<const std::size_t> visible, term::Buffer& buffer) {
  term::Paragraph paragraph;
  // `selected_unit` is a position in `visible`, not in `analysis.units`: with `visible` holding 4
  // and 7, position 1 shows unit 7. The bounds test also covers an empty filter result, and the
  // entries themselves must be valid indices into `units`.
  if (app.selected_unit < visible.size()) paragraph.text = unit_detail(analysis.units[visible[app.selected_unit]]);
  else paragraph.text.emplace_back("No unit matches this filter.", hint_style);
  paragraph.block = panel(" Detail ", app.review_focus == app::ReviewFocus::Detail);
  paragraph.wrap = true;
  paragraph.scroll = app.unit_detail_scroll;
  paragraph.render(area, buffer);
  // The whole panel is recorded, border included.
  app.unit_detail_area = area;
}

}  // namespace kelm_cli::tui::browser::render
