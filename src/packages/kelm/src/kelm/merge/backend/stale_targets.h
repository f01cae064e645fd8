#pragma once
// Remove-style changes (deletes, renames) whose target the base game's copy of the unit no longer
// holds: harmless for the merge, but worth reporting, since the mod may have been written for
// another game version, or aim at a dependency's addition, or guard itself.

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/merge/backend/unit_conflict_descriptor.h"
#include "kelm/merge/structured/tree_kernel/semantic_merge_state.h"
#include "kelm/merge/structured/tree_kernel/vanilla_lineage.h"
#include "kelm/merge/analyze/merge_report.h"

namespace kelm::merge::transform {
class EntityTransform;
}

namespace kelm::merge::backend {

using StaleVanillaTargetDescriptor = model::merge::StaleVanillaTargetDescriptor;

inline constexpr std::string_view kStaleParentPresentNote =
    "vanilla snapshot contains the semantic parent but not the target; this remove-style change may be "
    "cross-version drift, dependency-targeted, or intentionally guarded";
inline constexpr std::string_view kStaleParentMissingNote =
    "vanilla snapshot for this file does not contain the semantic parent; this remove-style change may be "
    "cross-version drift, dependency-targeted, or intentionally guarded";

// One descriptor per remove-style change whose target the base game's copy lacks, in the order of
// the deltas and their operations; none without a base-game copy. `lowered`, when given, holds
// partitions of that copy already lowered by the unit's merge.
std::expected<std::vector<StaleVanillaTargetDescriptor>, std::string> detect_stale_semantic_targets(
    std::string_view unit_path, std::span<const structured::tree_kernel::ContributorDelta> deltas,
    const game::eu4::script::ParsedScriptFile* base, const game::eu4::content::MergePolicies& policies,
    const ModVersions& mod_versions, const std::shared_ptr<const transform::EntityTransform>& transform,
    const structured::tree_kernel::LoweredBase* lowered = nullptr);

}  // namespace kelm::merge::backend
