/*
 * Arranges a review unit's contributors for listing without copying them: both functions hand on
 * pointers to the caller's elements, so the array behind the span must outlive every list made
 * from it.
 */
#include "kelm_cli/tui/browser/render/contributors.h"

#include <algorithm>

namespace kelm_cli::tui::browser::render {

using kelm::merge::review::ReviewContributor;

SplitContributors split_contributors(std::span<const ReviewContributor> contributors) {
  SplitContributors split;
  // Bound by reference because its address is stored; a copy here would leave dangling pointers in
  // the result.
  for (const ReviewContributor& contributor : contributors)
    (contributor.is_base_game ? split.base_game : split.mods).push_back(&contributor);
  return split;
}

std::vector<const ReviewContributor*> in_precedence_order(std::vector<const ReviewContributor*> contributors) {
  std::ranges::stable_sort(contributors, {}, &ReviewContributor::precedence);
  return contributors;
}

}  // namespace kelm_cli::tui::browser::render
