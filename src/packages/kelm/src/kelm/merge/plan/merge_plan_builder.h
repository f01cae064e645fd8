#pragma once
// The merge plan builder: turns the input inventory into merge units (single files,
// definition modules, engine databases) with their strategies, contributors and winners.

#include <cstdint>
#include <map>
#include <string>

#include "kelm/game/eu4/content/engine_load_rules.h"
#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/plan/merge_plan.h"
#include "kelm/project/resolution/resolution_map.h"

namespace kelm::merge::plan {

// Always a plan: a problem that stops planning leaves it without entries and with the problem
// as its one planning message.
model::merge::MergePlanResult build_merge_plan(const input::resolve::InputInventory& inventory,
                                               bool include_game_base);
// As above with the given loading rules (none: families alone decide) instead of those of the
// inventory's game version.
model::merge::MergePlanResult build_merge_plan_with_rules(const input::resolve::InputInventory& inventory,
                                                          bool include_game_base,
                                                          const game::eu4::content::RuleFile* rules);

// Raises or lowers the precedence of the boosted mods' contributors (saturating; the base game
// is never boosted) and re-sorts each path's contributors into load order.
void apply_priority_boosts(input::resolve::InputInventory& inventory,
                           const std::map<std::string, std::int32_t, std::less<>>& boosts);

// The timed stage "build_merge_plan": the boosts, then the builder; its done line carries the
// strategy tally.
model::merge::MergePlanResult build_merge_plan_stage(input::resolve::InputInventory& inventory,
                                                     const project::ResolutionMap& resolutions,
                                                     bool include_game_base);

}  // namespace kelm::merge::plan
