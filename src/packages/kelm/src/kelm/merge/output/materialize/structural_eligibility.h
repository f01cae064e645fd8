#pragma once
// Whether a unit may be merged structurally at all: its content family must be merge-ready and
// keyed, and two or more mods need a semantic base to merge against.

#include <expected>
#include <vector>

#include "kelm/game/eu4/content/content_family_descriptor.h"
#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/plan/merge_plan.h"

namespace kelm::merge::output::materialize {

// Nothing when the unit may be merged; otherwise the validation error "structured merge
// unsupported: {reason}" about the unit's primary output path. `contributors` are the file
// map's contributors of a file target (null for a module or a path the map lacks).
std::expected<void, error::MergeError> structural_merge_eligibility(
    const model::merge::MergePlanEntry& entry, const std::vector<input::resolve::InventoryContributor>* contributors,
    bool base_optional);

// The refusal's reason: the error's message without "structured merge unsupported: ".
std::string eligibility_reason(const error::MergeError& refusal);

// 2 without the game base; 1 for a keyed, merge-ready per-file family whose path the base game
// lists although no real base-game file contributes it to this run; else 0. Any code but 0 lets
// the merge run without a real base-game file.
int structural_base_code(bool game_base, const input::resolve::InputInventory& inventory,
                         model::game_path::GamePath path, const game::eu4::content::ContentFamilyDescriptor* family,
                         const std::vector<input::resolve::InventoryContributor>* contributors);

}  // namespace kelm::merge::output::materialize
