#pragma once
// The contributors of a review unit as the unit detail lists them: the base game apart from the
// mods, and the mods in the order their changes apply.

#include <span>
#include <vector>

#include "kelm/merge/review/review_unit.h"

namespace kelm_cli::tui::browser::render {

struct SplitContributors {
  std::vector<const kelm::merge::review::ReviewContributor*> base_game;
  std::vector<const kelm::merge::review::ReviewContributor*> mods;
};

// Base-game contributors and mod contributors, each in the unit's order.
SplitContributors split_contributors(std::span<const kelm::merge::review::ReviewContributor> contributors);

// The same contributors by precedence, smallest first; equal precedences keep their order.
std::vector<const kelm::merge::review::ReviewContributor*> in_precedence_order(
    std::vector<const kelm::merge::review::ReviewContributor*> contributors);

}  // namespace kelm_cli::tui::browser::render
