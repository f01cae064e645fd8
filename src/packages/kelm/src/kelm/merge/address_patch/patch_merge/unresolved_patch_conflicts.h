#pragma once
// The conflicts an address-patch unit leaves open, as the unit's result reports them: one
// descriptor and one summary line per conflict, and the base game's assignments of a key.

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/merge/address_patch/patch_merge/address_resolution.h"
#include "kelm/merge/backend/unit_conflict_descriptor.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::merge::address_patch::patch_merge {

using ModVersions = std::map<std::string, std::string, std::less<>>;

std::vector<backend::UnitConflictDescriptor> describe_unresolved_patch_conflicts(
    model::game_path::GamePath unit_path, std::span<const resolution::Conflict> conflicts,
    const ModVersions& mod_versions);

// "{key}: {reason}" per conflict.
std::vector<std::string> conflict_summary_lines(std::span<const resolution::Conflict> conflicts);

// Copies of the top-level assignments of exactly `key`, in file order.
std::vector<patch::AstStatement> vanilla_assignments_with_key(std::span<const patch::AstStatement> statements,
                                                              std::string_view key);

}  // namespace kelm::merge::address_patch::patch_merge
