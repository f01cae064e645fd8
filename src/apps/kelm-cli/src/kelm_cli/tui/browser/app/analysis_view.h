#pragma once
// The browser's own copy of a finished merge analysis: the review's units, counts and status,
// taken out of the analysed merge so that the merge (and its temporary directory) can go.

#include <string>
#include <vector>

#include "kelm/merge/analyze/analyzed_merge.h"
#include "kelm/merge/review/review_summary.h"
#include "kelm/merge/review/review_unit.h"

namespace kelm_cli::tui::browser::app {

// A unit's id, family and the file names the browser, the review and the conflict questions show
// for it (its path, outputs and contributors' files, one a line) lower-cased once, so that a
// search does not lower-case every unit on every key and frame.
struct UnitSearchKey {
  std::string id;
  std::string family;
  std::string files;
  bool operator==(const UnitSearchKey&) const = default;
};

struct AnalysisView {
  std::vector<kelm::merge::review::ReviewUnit> units;  // in the review's order
  std::vector<UnitSearchKey> search_keys;              // one per unit
  kelm::merge::review::ReviewCounts counts;
  kelm::merge::analyze::ReviewStatus status = kelm::merge::analyze::ReviewStatus::Blocked;

  // Moves the review out of `merge`, which the caller drops right after.
  static AnalysisView from_analyzed(kelm::merge::analyze::AnalyzedMerge&& merge);
  // The view of these units, with their search keys.
  static AnalysisView of_units(std::vector<kelm::merge::review::ReviewUnit> units,
                               const kelm::merge::review::ReviewCounts& counts,
                               kelm::merge::analyze::ReviewStatus status);
};

}  // namespace kelm_cli::tui::browser::app
