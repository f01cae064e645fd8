/*
 * Decides whether a unit can be merged by definition and how strictly it needs a vanilla base. The
 * gate looks up the content family of the unit's output path, then takes a module branch that
 * counts mods in the plan entry or a file branch that counts them in the inventory contributors.
 * The base code is computed separately, and a caller turns it into the gate's base_optional flag.
 * A refusal carries a fixed message prefix, which eligibility_reason can strip again.
 */
#include "kelm/merge/output/materialize/structural_eligibility.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"
#include "kelm/game/eu4/content/families/registry.h"

namespace kelm::merge::output::materialize {

using error::MergeError;
using input::resolve::InventoryContributor;
using model::merge::MergePlanEntry;

namespace {

// Written by refuse and removed by eligibility_reason, so both must use this one constant.
constexpr std::string_view kUnsupported = "structured merge unsupported: ";

// An entry that is flagged as a merge base does not count as the real vanilla file, even when it
// is also flagged as base game.
bool is_real_base(const InventoryContributor& c) { return c.is_base_game && !c.is_merge_base; }


// Counts by mod id, so a mod listed for several files counts once: contributors a, a, b and the
// base game give 2. The set holds views into the entry, which outlives it.
std::size_t distinct_plan_mods(const MergePlanEntry& entry) {
  std::set<std::string_view> mods;
  for (const auto& c : entry.contributors) {
    if (!c.is_base_game) mods.insert(c.mod_id);
  }
  return mods.size();
}

// Leaves out merge bases as well as base-game files, since neither is a mod's own change.
std::size_t distinct_inventory_mods(const std::vector<InventoryContributor>& contributors) {
  std::set<std::string_view> mods;
  for (const auto& c : contributors) {
    if (!c.is_base_game && !c.is_merge_base) mods.insert(c.contributor);
  }
  return mods.size();
}

std::expected<void, MergeError> refuse(const MergePlanEntry& entry, std::string_view reason) {
  return std::unexpected(MergeError::validation(error::MergeErrorSubject::game(std::string(entry.output_path().as_str())),
                                                fmt::format("{}{}", kUnsupported, reason)));
}

}  // namespace

std::expected<void, MergeError> structural_merge_eligibility(const MergePlanEntry& entry,
                                                             const std::vector<InventoryContributor>* contributors,
                                                             bool base_optional) {
  const auto* family = game::eu4::content::families::eu4().family_for_path(entry.output_path());
  if (family == nullptr) return refuse(entry, "the path has no ContentFamily descriptor");
  if (!family->capabilities.merge_ready) return refuse(entry, "the ContentFamily is not marked merge-ready");
  if (std::holds_alternative<model::merge::MergeModuleTarget>(entry.target.value)) {
    // With fewer than two mods there is nothing to reconcile, so the unit passes before the key
    // and base requirements are looked at.
    if (distinct_plan_mods(entry) < 2) return {};
    if (family->definition_module() == nullptr) return refuse(entry, "the target is not a definition module");
    if (!family->merge_key_source) return refuse(entry, "the ContentFamily has no merge-key contract");
    // A base-game contributor in the plan entry is enough here; the file branch asks for one that
    // is not a merge base.
    if (base_optional || std::ranges::any_of(entry.contributors, [](const auto& c) { return c.is_base_game; })) {
      return {};
    }
    return refuse(entry, "a vanilla definition module is required as the semantic merge base");
  }
  if (contributors == nullptr) return refuse(entry, "the merge unit has no file contributors");
  if (distinct_inventory_mods(*contributors) < 2) return {};
  if (base_optional || std::ranges::any_of(*contributors, is_real_base)) {
    if (family->merge_key_source) return {};
    return refuse(entry, "the ContentFamily has no merge-key contract");
  }
  return refuse(entry, "a real vanilla file is required as the semantic merge base");
}

std::string eligibility_reason(const MergeError& refusal) {
  std::string_view message = refusal.message;
  if (message.starts_with(kUnsupported)) message.remove_prefix(kUnsupported.size());
  return std::string(message);
}

int structural_base_code(bool game_base, const input::resolve::InputInventory& inventory,
                         model::game_path::GamePath path, const game::eu4::content::ContentFamilyDescriptor* family,
                         const std::vector<InventoryContributor>* contributors) {
  // This comes first, so without the game base the answer is 2 whatever the family or the
  // contributors are.
  if (!game_base) return 2;
  const bool keyed_per_file = family != nullptr && family->definition_module() == nullptr &&
                              family->capabilities.merge_ready && family->merge_key_source.has_value();
  // Module families and families without a merge key keep code 0, so their need for a base is not
  // relaxed here.
  if (!keyed_per_file) return 0;
  if (contributors != nullptr && std::ranges::any_of(*contributors, is_real_base)) return 0;
  // The game has the file, but the run does not take it as a contributor.
  const bool base_lists_path =
      inventory.base_snapshot != nullptr &&
      std::ranges::find(inventory.base_snapshot->inventory_paths, path.as_str()) !=
          inventory.base_snapshot->inventory_paths.end();
  return base_lists_path ? 1 : 0;
}

}  // namespace kelm::merge::output::materialize
