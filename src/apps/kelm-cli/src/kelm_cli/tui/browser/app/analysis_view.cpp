#include "kelm_cli/tui/browser/app/analysis_view.h"

#include "kelm/util/unicode_case.h"

namespace kelm_cli::tui::browser::app {

AnalysisView AnalysisView::from_analyzed(kelm::merge::analyze::AnalyzedMerge&& merge) {
  return of_units(std::move(merge.review.units), merge.review.summary, merge.review_status);
}

AnalysisView AnalysisView::of_units(std::vector<kelm::merge::review::ReviewUnit> units,
                                    const kelm::merge::review::ReviewCounts& counts,
                                    kelm::merge::analyze::ReviewStatus status) {
  AnalysisView view;
  view.units = std::move(units);
  view.counts = counts;
  view.status = status;
  view.search_keys.reserve(view.units.size());
  for (const kelm::merge::review::ReviewUnit& unit : view.units)
    view.search_keys.push_back(
        UnitSearchKey{kelm::util::unicode_lowercase(unit.id), kelm::util::unicode_lowercase(unit.family)});
  return view;
}

}  // namespace kelm_cli::tui::browser::app
