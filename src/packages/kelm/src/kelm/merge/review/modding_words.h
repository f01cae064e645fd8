#pragma once
// The texts a modder reads (the review, the report's reasons and warnings, the conflict dialog)
// in the mods' words. The merge's engine speaks of its conflict kinds, revisions and tree
// addresses; those stay in the machine fields (`kind`, ids), and every text passes through here
// on its way out, whichever part of the merge wrote it.

#include <string>
#include <string_view>

#include "kelm/merge/analyze/merge_report.h"
#include "kelm/merge/review/review_summary.h"

namespace kelm::merge::review {

// "ARM1_ideas: delete_modify: definition `ARM1_ideas`: national-ideas-revised deleted `ARM1_ideas`
// while vanillaplus changed it (modified)" becomes "ARM1_ideas: national-ideas-revised removes
// `ARM1_ideas`, vanillaplus changes it".
std::string modding_words(std::string_view text);

// Every reason, summary, warning and note of the report and the review, in place.
void put_in_modding_words(model::merge::MergeReport& report);
void put_in_modding_words(ReviewSummary& review);

}  // namespace kelm::merge::review
