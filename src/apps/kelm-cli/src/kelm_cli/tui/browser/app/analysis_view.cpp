#include "kelm_cli/tui/browser/app/analysis_view.h"

#include <string>
#include <vector>

#include "kelm/util/unicode_case.h"

namespace kelm_cli::tui::browser::app {

namespace {

// A contributor's file as the user knows it inside the mod (or the game): its path below the
// root it was read from. The absolute form, deep in a Steam library, would fill the detail panel.
void shorten_to_roots(std::string& path, const std::vector<std::string>& roots) {
  for (const std::string& root : roots) {
    if (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/') {
      path.erase(0, root.size() + 1);
      return;
    }
  }
}

}  // namespace

AnalysisView AnalysisView::from_analyzed(kelm::merge::analyze::AnalyzedMerge&& merge) {
  std::vector<std::string> roots;
  for (const auto& root : merge.input_roots) {
    std::string text = root.generic_string();
    while (text.size() > 1 && text.ends_with('/')) text.pop_back();
    roots.push_back(std::move(text));
  }
  for (auto& unit : merge.review.units)
    for (auto& contributor : unit.contributors)
      for (std::string& path : contributor.source_paths) shorten_to_roots(path, roots);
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
  for (const kelm::merge::review::ReviewUnit& unit : view.units) {
    // Every file name the unit goes by: its path and outputs, and the contributors' own files,
    // which the conflict questions and the review name (a folder merged into one module file
    // shows its mods' `00_country_ideas.txt`, not only `zzz_kelm_ideas.txt`).
    std::string files = unit.path;
    for (const std::string& output : unit.output_paths) files += "\n" + output;
    for (const auto& contributor : unit.contributors)
      for (const std::string& source : contributor.source_paths) files += "\n" + source;
    view.search_keys.push_back(UnitSearchKey{kelm::util::unicode_lowercase(unit.id),
                                             kelm::util::unicode_lowercase(unit.family),
                                             kelm::util::unicode_lowercase(files)});
  }
  return view;
}

}  // namespace kelm_cli::tui::browser::app
