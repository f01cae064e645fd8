/*
 * Gives a gauge the browser's bar colours. The ratio is passed on as given; both progress popups
 * cap theirs at 1.0 before they call.
 */
#include "kelm_cli/tui/browser/render/progress_bar.h"

#include "kelm_cli/tui/browser/render/theme.h"

namespace kelm_cli::tui::browser::render {

term::Gauge progress_bar(double ratio, std::string label) {
  term::Gauge gauge;
  gauge.ratio = ratio;
  gauge.label = term::Line(std::move(label));
  gauge.style = term::Style{}.with_fg(term::colors::cyan).with_bg(progress_background);
  return gauge;
}

}  // namespace kelm_cli::tui::browser::render
