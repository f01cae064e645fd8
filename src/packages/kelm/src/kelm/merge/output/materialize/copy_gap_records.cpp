#include "kelm/merge/output/materialize/copy_gap_records.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/merge/planning/dag_join/unloaded_copy_gaps.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::merge::output::materialize {
namespace {

using input::resolve::InventoryContributor;
using SharedFile = std::shared_ptr<const game::eu4::script::ParsedScriptFile>;

std::string version_named(const MergeReportModVersions& versions, std::string_view mod) {
  const auto found = versions.find(mod);
  return found == versions.end() ? std::string("unknown") : found->second;
}

const game::eu4::content::ContentFamilyDescriptor* merge_family(std::string_view path) {
  const auto parsed = model::game_path::GamePath::parse(path);
  if (!parsed) return nullptr;
  const auto* family = game::eu4::content::families::eu4().family_for_path(*parsed);
  return family != nullptr && family->merge_key_source ? family : nullptr;
}

// The records of one per-path unit: its base game copy and the mods' copies in load order.
void record_path_gaps(const input::resolve::InputInventory& inventory, const std::string& path,
                      const std::vector<InventoryContributor>& records, const project::ResolutionMap& resolutions,
                      const MergeReportModVersions& versions, model::merge::MergeReport& report) {
  namespace gap = planning::dag_join;
  const auto* family = merge_family(path);
  if (family == nullptr) return;
  const auto& store = inventory.semantic_snapshot_inputs;
  SharedFile base;
  std::vector<const InventoryContributor*> mods;
  for (const auto& record : records) {
    if (record.is_merge_base) continue;
    if (!record.is_base_game) {
      mods.push_back(&record);
      continue;
    }
    auto ast = store.verified_ast(input::resolve::contributor_file(record));
    if (!ast) return;
    base = std::move(*ast);
  }
  if (base == nullptr || mods.size() < 2) return;
  std::ranges::stable_sort(mods, {}, &InventoryContributor::precedence);
  std::vector<SharedFile> held;
  std::vector<gap::ShippedCopy> copies;
  for (const auto* mod : mods) {
    auto ast = store.verified_ast(input::resolve::contributor_file(*mod));
    if (!ast) return;
    held.push_back(std::move(*ast));
    copies.push_back({mod->contributor, held.back()->ast.statements});
  }
  const auto gaps = gap::unloaded_copy_gaps(family, base->ast.statements, copies, gap::removals_in(&resolutions, {path}));
  for (const gap::CopyGaps& gaps_of_mod : gaps) {
    const auto* mod = *std::ranges::find(mods, gaps_of_mod.mod_id, &InventoryContributor::contributor);
    report.conflict_resolutions.push_back(copy_gap_record(path, gaps_of_mod.mod_id, mod->precedence, path,
                                                          mods.back()->contributor, gaps_of_mod.definitions, versions));
  }
}

}  // namespace

model::merge::MergeReportConflictResolution copy_gap_record(std::string_view report_path, std::string_view mod,
                                                            std::uint64_t precedence, std::string_view file,
                                                            std::string_view loaded_mod,
                                                            std::span<const std::string> definitions,
                                                            const MergeReportModVersions& versions) {
  const std::string keeper = loaded_mod.empty() ? std::string("the playset loads from other files of the folder")
                                                : fmt::format("{}'s copy, which the playset loads, keeps", loaded_mod);
  model::merge::MergeReportConflictResolution record;
  record.path = std::string(report_path);
  record.reason = fmt::format(
      "{}'s copy of {} lacks {} {} that {} (a copy made for an older game version?): kept {}", mod, file,
      definitions.size(), definitions.size() == 1 ? "definition" : "definitions", keeper, first_names_text(definitions));
  record.deferred_reason = model::merge::DeferredUnitReason::Information;
  const model::merge::MergeReportConflictContributor contributor{std::string(mod), version_named(versions, mod), precedence};
  for (const std::string& definition : definitions)
    record.leaf_conflicts.push_back({.address_key = definition, .contributors = {contributor}});
  return record;
}

void record_unloaded_copy_gaps(const input::resolve::InputInventory& inventory, const model::merge::MergePlanResult& plan,
                               const project::ResolutionMap& resolutions, const MergeReportModVersions& versions,
                               model::merge::MergeReport& report) {
  for (const auto& entry : plan.paths) {
    if (entry.strategy != model::merge::MergePlanStrategy::StructuralMerge ||
        std::holds_alternative<model::merge::MergeModuleTarget>(entry.target.value))
      continue;
    const std::string path(entry.output_path().as_str());
    const auto found = inventory.documents.find(path);
    if (found != inventory.documents.end()) record_path_gaps(inventory, path, found->second, resolutions, versions, report);
  }
}

}  // namespace kelm::merge::output::materialize
