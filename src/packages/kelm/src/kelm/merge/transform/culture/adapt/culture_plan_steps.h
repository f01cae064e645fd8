#pragma once
// The parts of the culture adaptation plan after the module views are read: the withheld plan
// when no correspondence can be had, and the plan that a correspondence completes.

#include <expected>
#include <set>
#include <span>
#include <vector>

#include "kelm/game/eu4/cultures/culture_finding.h"
#include "kelm/game/eu4/cultures/culture_hierarchy.h"
#include "kelm/merge/transform/culture/adapt/culture_plan.h"

namespace kelm::merge::transform::culture::adapt {

// What the module views gave the plan.
struct CulturePlanContext {
  const kelm::input::resolve::InputInventory& inputs;
  const CulturePlanArguments& arguments;
  const game::eu4::cultures::CultureCatalog& base;      // the base game's module
  std::span<const game::eu4::cultures::CultureCatalog> mods;  // the mods' modules, in dependency order
  const std::set<model::game_path::GamePathBuf>& unit_paths;  // the culture unit's files
};

// No correspondence: the findings as review notes, and every file that names a base culture
// some mod's module no longer defines held back with the culture unit.
CulturePlan withheld_culture_plan(const CulturePlanContext& context,
                                  std::span<const game::eu4::cultures::CultureFinding> findings);

// The group-move notes, the mapping the correspondence's renames imply, the review of culture
// parameters and the rewritten referencing files.
std::expected<CulturePlan, error::MergeError> complete_culture_plan(const CulturePlanContext& context,
                                                                    correspondence::CultureCorrespondence correspondence);

}  // namespace kelm::merge::transform::culture::adapt
