#pragma once
// The review that `merge` prints before anything is committed: the counts by disposition, the
// fatal errors, and each unit of the frozen plan (the first 20 of each disposition unless every
// unit is asked for).

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/merge/analyze/analyzed_merge.h"
#include "kelm/merge/review/review_summary.h"

namespace kelm_cli::cli::handler::merge {

// "{name} ({mod id}, precedence {n})" per contributor, in the unit's order.
std::vector<std::string> contributor_lines(std::span<const kelm::merge::review::ReviewContributor> contributors);

// The review text, every line ended by a line break; `status` is the review status word.
std::string render_review_text(std::string_view status, std::span<const std::string> fatal_errors,
                               const kelm::merge::review::ReviewSummary& review, bool review_all);

// The review of an analysed merge: its review status, fatal errors and review document.
std::string render_review(const kelm::merge::analyze::AnalyzedMerge& merge, bool review_all);

}  // namespace kelm_cli::cli::handler::merge
