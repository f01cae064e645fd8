/*
 * Falls back to the files the playset itself loads when a unit's merge cannot be written. The
 * copying function turns a plan entry into its paths, takes the last contributor listed for each
 * one, writes that file under the staging root and registers it as an output. The returned list
 * then feeds the report functions: one adds a record for each copied path that several mods
 * provide, the other extends a record that already stands at the unit's path, so that record has
 * to be pushed first.
 */
#include "kelm/merge/output/materialize/playset_fallback.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>

#include "kelm/merge/output/materialize/contributor_copy.h"
#include "kelm/merge/output/materialize/materialized_outputs.h"
#include "kelm/merge/plan/plan_entries.h"
#include "kelm/util/expected.h"

namespace kelm::merge::output::materialize {

using error::MergeError;
using model::merge::MergePlanEntry;

namespace {

// A module merges several input files, so each of its input paths needs its own copy; a target of
// another kind has its output path alone.
std::vector<std::string> unit_paths(const MergePlanEntry& entry) {
  std::vector<std::string> paths;
  if (const auto* module = std::get_if<model::merge::MergeModuleTarget>(&entry.target.value)) {
    for (const auto& path : module->input_paths) paths.emplace_back(path.as_str());
  } else {
    paths.emplace_back(entry.output_path().as_str());
  }
  return paths;
}

// Counts distinct mods, not entries: base game, A, A and B give 2. The set holds views into the
// contributors, which outlive it here.
std::size_t mods_at(const std::vector<input::resolve::InventoryContributor>& contributors) {
  std::set<std::string_view> mods;
  for (const auto& c : contributors)
    if (!c.is_base_game && !c.is_merge_base) mods.insert(c.contributor);
  return mods.size();
}

}  // namespace

// Unpacks the unit run's context and records for the overload below, with the form that copies as
// the unit would.
std::expected<std::vector<PlaysetCopy>, MergeError> copy_playset_files(const UnitRunContext& context,
                                                                       UnitRunRecords& records,
                                                                       const MergePlanEntry& entry) {
  return copy_playset_files(context.inventory, context.staging_root(), records.outputs, records.report, entry,
                            PlaysetCopyForm::AsCopied);
}

std::expected<std::vector<PlaysetCopy>, MergeError> copy_playset_files(const input::resolve::InputInventory& inventory,
                                                                       const std::filesystem::path& staging_root,
                                                                       MaterializedOutputs& outputs,
                                                                       model::merge::MergeReport& report,
                                                                       const MergePlanEntry& entry,
                                                                       PlaysetCopyForm form) {
  // Marked before the first copy, so the unit counts as a fallback even when no path yields a file
  // or a later step fails.
  outputs.playset_fallbacks.emplace(entry.output_path().as_str());
  std::vector<PlaysetCopy> copies;
  for (const std::string& path : unit_paths(entry)) {
    const auto found = inventory.documents.find(path);
    // A path that no contributor provides has nothing to copy and is left out without an error.
    if (found == inventory.documents.end() || found->second.empty()) continue;
    // Contributors stand in rising precedence, so the last one is what the game would load: for
    // base game, A, B the copy is B's.
    const auto& winner = found->second.back();
    // The base game's own file stays loaded: nothing of the merged mod hides it.
    if (winner.is_base_game) continue;
    auto parsed = model::game_path::GamePathBuf::parse(path);
    // An error ends the loop at once. Files copied for earlier paths stay staged and registered,
    // as nothing is rolled back here.
    if (!parsed) return std::unexpected(MergeError::validation(error::MergeErrorSubject::game(path), parsed.error().display()));
    // Each path gets a file entry of its own, for a module too, so that the copy functions write
    // exactly this path from this winner.
    MergePlanEntry copy{.target = {model::merge::MergeFileTarget{std::move(*parsed)}}};
    copy.winner = plan::plan_contributor(winner);
    auto copied = form == PlaysetCopyForm::Original ? copy_original_file(inventory, copy, staging_root)
                                                    : copy_contributor_file(inventory, copy, staging_root);
    if (!copied) return std::unexpected(std::move(copied).error());
    // Registered only once the file is written, so the registry names no output from a failed
    // copy.
    register_generated_output(path, outputs, report);
    copies.push_back({path, winner.contributor, mods_at(found->second) >= 2});
  }
  return copies;
}

void record_playset_copies(const std::vector<PlaysetCopy>& copies, std::string_view reason,
                           model::merge::DeferredUnitReason reason_class, model::merge::MergeReport& report) {
  for (const PlaysetCopy& copy : copies) {
    // With a single mod at the path the copy drops no other mod's changes, so there is nothing to
    // report.
    if (!copy.several_mods) continue;
    report.conflict_resolutions.push_back({.path = copy.path,
                                           .reason = std::string(reason),
                                           .deferred_reason = reason_class,
                                           .kind = std::nullopt,
                                           .leaf_conflicts = {},
                                           .fallbacks = {{std::string(), copy.mod_id}}});
  }
}

void note_playset_copies_on_unit(const std::vector<PlaysetCopy>& copies, std::string_view unit_path,
                                 model::merge::MergeReport& report) {
  if (copies.empty()) return;
  // The search runs backwards because one path can have several records and the newest one is to
  // take the note.
  const auto record = std::ranges::find_if(report.conflict_resolutions.rbegin(), report.conflict_resolutions.rend(),
                                           [&](const auto& r) { return r.path == unit_path; });
  if (record == report.conflict_resolutions.rend()) return;
  // A unit taken back after its own deferral copied the same files is noted once.
  const std::string note = playset_copies_note(copies);
  // The note is its own marker: finding the same text in the reason means these copies were noted
  // already.
  if (record->reason.find(note) == std::string::npos) record->reason += "; " + note;
  // The check sees entries pushed by earlier rounds, so two files copied from mod A add A once,
  // and a mod the record already lists is not added again.
  for (const PlaysetCopy& copy : copies)
    if (std::ranges::none_of(record->fallbacks, [&](const auto& f) { return f.mod_id == copy.mod_id; }))
      record->fallbacks.push_back({std::string(), copy.mod_id});
}

// An empty mod id stands for the base game. An empty list gives an empty text.
std::string conflict_fallbacks_text(const std::vector<model::merge::ConflictFallback>& fallbacks) {
  std::vector<std::string> items;
  for (const auto& one : fallbacks)
    items.push_back(fmt::format("{} ({})", one.definition, one.mod_id.empty() ? "base game" : one.mod_id));
  return fmt::format("{}", fmt::join(items, ", "));
}

// The same copies in the same order must give the same text, since note_playset_copies_on_unit
// searches for it to avoid a repeat.
std::string playset_copies_note(const std::vector<PlaysetCopy>& copies) {
  if (copies.empty()) return {};
  std::vector<std::string> items;
  for (const PlaysetCopy& copy : copies) items.push_back(fmt::format("{} ({})", copy.path, copy.mod_id));
  return fmt::format("fell back to the playset's files: {}", fmt::join(items, ", "));
}

}  // namespace kelm::merge::output::materialize
