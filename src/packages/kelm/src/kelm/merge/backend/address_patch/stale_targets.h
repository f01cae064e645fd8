#pragma once
// Remove-style patches whose target the base game's file does not hold: the mod may have been
// written for another game version, or aims at a dependency's addition. They are noted for the
// merge report, never refused.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/merge/address_patch/patch/clausewitz_patch.h"
#include "kelm/merge/address_patch/patch_merge/sibling_patch_set.h"
#include "kelm/merge/backend/unit_conflict_descriptor.h"
#include "kelm/merge/analyze/merge_report.h"
#include "kelm/model/merge/report_findings.h"

namespace kelm::merge::backend::address_patch {

// Whether `statement` is what `segment` names at `depth` under the file's merge-key rule.
bool base_has_patch_target(const merge::address_patch::patch::AstStatement& statement, std::string_view segment,
                           std::size_t depth, const game::eu4::content::MergeKeySource& merge_key_source);

struct StaleNoteContext {
  std::string_view unit_path;
  std::span<const merge::address_patch::patch::AstStatement> base_statements;
  const game::eu4::content::MergeKeySource& merge_key_source;
  const ModVersions& mod_versions;
};

// None for a patch that is not remove-style, or whose target the base game holds.
std::optional<model::merge::StaleVanillaTargetDescriptor> stale_remove_target_note(
    const StaleNoteContext& context, std::string_view mod_id, const merge::address_patch::patch::ClausewitzPatch& patch);

// One note per stale patch of every set, in order.
std::vector<model::merge::StaleVanillaTargetDescriptor> stale_target_notes(
    const StaleNoteContext& context, std::span<const merge::address_patch::patch_merge::SiblingPatchSet> sets);

struct DependencyRemoveCount {
  std::string mod_id;
  std::string suspicious_dep_id;
  std::uint32_t count = 0;
  friend bool operator==(const DependencyRemoveCount&, const DependencyRemoveCount&) = default;
};

// Per finding whose mod and dependency both contribute: the mod's removal patches (renames do
// not count), saturating at the largest 32-bit count; zero sums give no record.
std::vector<DependencyRemoveCount> count_dependency_remove_patches(
    std::span<const model::merge::DepMisuseFinding> findings, std::span<const std::string> contributing_mods,
    std::span<const merge::address_patch::patch_merge::SiblingPatchSet> node_patch_sets);

// Adds `more` to `sum`, stopping at the largest 32-bit count.
std::uint32_t saturating_add(std::uint32_t sum, std::uint64_t more);

}  // namespace kelm::merge::backend::address_patch
