/*
 * Reports how copies of a game file that the playset does not load were mended. For each file the
 * plan merges structurally on its own path, the base game's copy and the mods' copies are read
 * again as parsed scripts, the mending is planned from them, and each listed result becomes one
 * entry in the report's conflict resolutions. The wording of an entry is kept apart from the
 * search for gaps, so it can be built from any mending. The inventory, plan and resolutions are
 * read and not changed; the report is appended to.
 */
#include "kelm/merge/output/materialize/copy_gap_records.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/merge/planning/dag_join/playset_names.h"
#include "kelm/merge/planning/dag_join/unloaded_copy_gaps.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::merge::output::materialize {
namespace {

using input::resolve::InventoryContributor;
using SharedFile = std::shared_ptr<const game::eu4::script::ParsedScriptFile>;

// A mod without an entry in the map is reported as "unknown" rather than failing the record.
std::string version_named(const MergeReportModVersions& versions, std::string_view mod) {
  const auto found = versions.find(mod);
  return found == versions.end() ? std::string("unknown") : found->second;
}

// Null covers three cases alike: a path that does not parse, one that no family claims, and a
// family without a merge key source. Callers need a single test.
const game::eu4::content::ContentFamilyDescriptor* merge_family(std::string_view path) {
  const auto parsed = model::game_path::GamePath::parse(path);
  if (!parsed) return nullptr;
  const auto* family = game::eu4::content::families::eu4().family_for_path(*parsed);
  return family != nullptr && family->merge_key_source ? family : nullptr;
}

// The records of one per-path unit: its base game copy and the mods' copies in load order.
void record_path_gaps(const input::resolve::InputInventory& inventory, const std::string& path,
                      const std::vector<InventoryContributor>& records, const project::ResolutionMap& resolutions,
                      const planning::dag_join::PlaysetNames* names, const MergeReportModVersions& versions,
                      model::merge::MergeReport& report) {
  namespace gap = planning::dag_join;
  const auto* family = merge_family(path);
  if (family == nullptr) return;
  const auto& store = inventory.semantic_snapshot_inputs;
  SharedFile base;
  std::vector<const InventoryContributor*> mods;
  for (const auto& record : records) {
    // A merge base record is neither the base game's copy nor a mod's, so it must not count
    // towards the two mods needed below.
    if (record.is_merge_base) continue;
    if (!record.is_base_game) {
      mods.push_back(&record);
      continue;
    }
    auto ast = store.verified_ast(input::resolve::contributor_file(record));
    // One copy without a verified tree drops the records of the whole path, without an error: the
    // plan compares all copies, and a missing one would give false gaps.
    if (!ast) return;
    base = std::move(*ast);
  }
  // A single mod copy is itself the last in load order, so no other mod copy is left to mend.
  if (base == nullptr || mods.size() < 2) return;
  // Ascending order makes mods.back() the copy named as loaded in the records below. Equal
  // precedences keep their inventory order.
  std::ranges::stable_sort(mods, {}, &InventoryContributor::precedence);
  // Owns the parsed trees while copies and the planning call use their statements. Growth of the
  // vector moves the pointers, not the trees.
  std::vector<SharedFile> held;
  std::vector<gap::ShippedCopy> copies;
  for (const auto* mod : mods) {
    auto ast = store.verified_ast(input::resolve::contributor_file(*mod));
    if (!ast) return;
    held.push_back(std::move(*ast));
    copies.push_back({mod->contributor, held.back()->ast.statements});
  }
  const auto elsewhere = names != nullptr ? names->for_path(path) : gap::LoadedElsewhere{};
  const auto mended = gap::plan_unloaded_copies(family, base->ast.statements, copies, elsewhere,
                                                gap::preferences_in(&resolutions, {path}));
  for (const gap::MendedCopy& copy : mended) {
    if (copy.mending.unlisted()) continue;
    // The dereference relies on each mod_id being a contributor that was put into copies above.
    const auto* mod = *std::ranges::find(mods, copy.mod_id, &InventoryContributor::contributor);
    // A per-path unit is written under the path it was read from, so path serves as both the
    // report path and the file.
    report.conflict_resolutions.push_back(
        copy_gap_record(path, copy.mod_id, mod->precedence, path, mods.back()->contributor, copy.mending, versions));
  }
}

}  // namespace

// Each non-empty list of the mending adds one clause, in a fixed order, and the clauses are joined
// by "; and ". With all three lists empty the reason would end after the file name and the record
// would hold no leaf conflicts.
model::merge::MergeReportConflictResolution copy_gap_record(std::string_view report_path, std::string_view mod,
                                                            std::uint64_t precedence, std::string_view file,
                                                            std::string_view loaded_mod,
                                                            const planning::dag_join::CopyMending& mending,
                                                            const MergeReportModVersions& versions) {
  const auto count = [](std::size_t n) { return fmt::format("{} {}", n, n == 1 ? "definition" : "definitions"); };
  // <definition> stays literal, for the user to replace. File "a.txt" with prefer "m" gives:
  // [[resolutions]] match = "a.txt::<definition>", prefer_mod = "m".
  const auto entry = [&](std::string_view prefer) {
    return fmt::format("[[resolutions]] match = \"{}::<definition>\", prefer_mod = \"{}\"", file, prefer);
  };
  const std::string loaded = loaded_mod.empty() ? std::string("no mod's") : fmt::format("{}'s", loaded_mod);
  std::vector<std::string> clauses;
  if (!mending.given_back.empty())
    clauses.push_back(fmt::format("lacks {} that {} copy, which the playset loads, keeps (a copy made for an older game "
                                  "version?): kept {}",
                                  count(mending.given_back.size()), loaded, first_names_text(mending.given_back)));
  if (!mending.other_versions.empty())
    clauses.push_back(fmt::format("has another version of {} that {} copy keeps as the base game has them: took {}'s: {} "
                                  "(to keep the playset's version of one: {})",
                                  count(mending.other_versions.size()), loaded, mod,
                                  first_names_text(mending.other_versions), entry(loaded_mod)));
  // The suggested entry names this mod, to bring its version back, whereas the clause before names
  // the loaded mod, to turn this mod's version down.
  if (!mending.left_out.empty())
    clauses.push_back(fmt::format("holds {} that the playset loads fewer times, from {} copy, which it loads, or from "
                                  "another file: left out {} (to write {}'s version too: {})",
                                  count(mending.left_out.size()), loaded, first_names_text(mending.left_out), mod,
                                  entry(mod)));
  model::merge::MergeReportConflictResolution record;
  record.path = std::string(report_path);
  record.reason = fmt::format("{}'s copy of {} {}", mod, file, fmt::join(clauses, "; and "));
  record.deferred_reason = model::merge::DeferredUnitReason::Information;
  const model::merge::MergeReportConflictContributor contributor{std::string(mod), version_named(versions, mod), precedence};
  // The reason text shows first names, while the leaf conflicts hold every name of the three
  // lists, in clause order. A name found in two lists is added twice.
  for (const auto* names : {&mending.given_back, &mending.other_versions, &mending.left_out})
    for (const std::string& definition : *names)
      record.leaf_conflicts.push_back({.address_key = definition, .contributors = {contributor}});
  return record;
}

void record_unloaded_copy_gaps(const input::resolve::InputInventory& inventory, const model::merge::MergePlanResult& plan,
                               const project::ResolutionMap& resolutions, const planning::dag_join::PlaysetNames* names,
                               const MergeReportModVersions& versions, model::merge::MergeReport& report) {
  for (const auto& entry : plan.paths) {
    // Both tests are needed, since a module target can be merged structurally too and has no
    // single path whose copies could be compared here.
    if (entry.strategy != model::merge::MergePlanStrategy::StructuralMerge ||
        std::holds_alternative<model::merge::MergeModuleTarget>(entry.target.value))
      continue;
    const std::string path(entry.output_path().as_str());
    const auto found = inventory.documents.find(path);
    // A planned path without inventory documents has no copies to compare and is passed over.
    if (found != inventory.documents.end()) record_path_gaps(inventory, path, found->second, resolutions, names, versions, report);
  }
}

}  // namespace kelm::merge::output::materialize
