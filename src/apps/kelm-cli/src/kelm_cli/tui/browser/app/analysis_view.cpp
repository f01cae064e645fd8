#include "kelm_cli/tui/browser/app/analysis_view.h"

#include "kelm/util/unicode_case.h"

namespace kelm_cli::tui::browser::app {

AnalysisView AnalysisView::from_analyzed(kelm::merge::analyze::AnalyzedMerge&& merge) {
  AnalysisView view;
  view.units = std::move(merge.review.units);
  view.counts = merge.review.summary;
  view.status = merge.review_status;
  view.search_keys.reserve(view.units.size());
  for (const kelm::merge::review::ReviewUnit& unit : view.units)
    view.search_keys.push_back(
        UnitSearchKey{kelm::util::unicode_lowercase(unit.id), kelm::util::unicode_lowercase(unit.family)});
  return view;
}

}  // namespace kelm_cli::tui::browser::app
