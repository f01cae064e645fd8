// The structural_merge row of the unit strategies: eligibility, the copies that stand in for a
// merge, a merged output, and the deferral of a conflict or a failed merge.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/merge/output/conflict_markers.h"
#include "kelm/merge/output/materialize/module_staging.h"
#include "kelm/merge/output/materialize/playset_fallback.h"
#include "kelm/merge/output/materialize/unloaded_definitions.h"
#include "kelm/merge/output/materialize/structural_eligibility.h"
#include "kelm/merge/output/materialize/unit_strategy.h"
#include "kelm/merge/output/text_extension.h"
#include "kelm/merge/run/playset_records.h"
#include "kelm/util/expected.h"

namespace kelm::merge::output::materialize {

using error::MergeError;
using input::resolve::InventoryContributor;
using model::merge::DeferredUnitReason;
using model::merge::MergePlanEntry;
using review::ReviewDisposition;

namespace {

// Looks up by the entry's primary output path and gives null when the inventory has no such path.
// The pointer refers into the inventory, so it is valid only while that map entry lives.
const std::vector<InventoryContributor>* file_map_contributors(const UnitRunContext& context,
                                                               const MergePlanEntry& entry) {
  const auto it = context.inventory.documents.find(std::string(entry.output_path().as_str()));
  return it == context.inventory.documents.end() ? nullptr : &it->second;
}

// The gate shared by the early check and the skipped-analysis path of apply_structural_merge. It
// recomputes its answer from the inventory and the options at each call and keeps no state.
std::expected<void, MergeError> check_eligibility(const UnitRunContext& context, const MergePlanEntry& entry) {
  const auto* contributors = file_map_contributors(context, entry);
  const auto* family = game::eu4::content::families::eu4().family_for_path(entry.output_path());
  // A code of 1 or 2 makes the base optional. For example, two mods change a file that the base
  // game lists but that this run does not take from it: the code is 1, and the gate does not
  // refuse for want of a vanilla file.
  const int base_code =
      structural_base_code(context.options.game_base, context.inventory, entry.output_path(), family, contributors);
  const bool file_target = std::holds_alternative<model::merge::MergeFileTarget>(entry.target.value);
  // A module target gets null even when the inventory knows its output path, because the module
  // branch of the gate counts mods from the plan entry.
  return structural_merge_eligibility(entry, file_target ? contributors : nullptr, base_code != 0);
}

// Prefers the inventory's contributors and uses the plan entry's only when the inventory lacks the
// path. Ids are collected in a set, so a mod that contributes twice counts once.
std::size_t mod_count(const UnitRunContext& context, const MergePlanEntry& entry) {
  std::set<std::string_view> mods;
  if (const auto* contributors = file_map_contributors(context, entry)) {
    for (const auto& c : *contributors) {
      if (!c.is_base_game && !c.is_merge_base) mods.insert(c.contributor);
    }
    return mods.size();
  }
  for (const auto& c : entry.contributors) {
    if (!c.is_base_game) mods.insert(c.mod_id);
  }
  return mods.size();
}

// Copies the highest-precedence contributor in place of a merge. When two or more mods
// contribute, the choice is a decision the user should see, recorded as a last-writer
// resolution.
std::expected<void, MergeError> copy_instead_of_merge(const UnitRunContext& context, UnitRunRecords& records,
                                                      const MergePlanEntry& entry, std::string note,
                                                      bool record_choice) {
  KELM_TRY_VOID(copy_highest_precedence(context, entry));
  const std::string path(entry.output_path().as_str());
  register_generated_output(path, records.outputs, records.report);
  // A sole contributor involves no choice, so its caller passes false. Otherwise a resolution is
  // recorded only if two or more distinct mods contribute and the plan names a winner whose id can
  // be reported.
  if (record_choice && mod_count(context, entry) >= 2 && entry.winner) {
    records.report.handler_resolutions.push_back({path, "last_writer", entry.winner->mod_id, note});
    record_copied_winner(context, entry, records.report);
  }
  // The note is moved only here because the resolution above needs its own copy of the same text.
  return review::resolve_review_unit(records.review, entry, ReviewDisposition::Copy, std::move(note),
                                     std::vector<std::string>{path});
}

// A unit the merge cannot take: a file is copied, a definition module is deferred whole.
std::expected<void, MergeError> apply_refused(const UnitRunContext& context, UnitRunRecords& records,
                                              const MergePlanEntry& entry, const MergeError& refusal) {
  // The bare reason is for the file branch, which puts its own wording around it. The module
  // branch passes on the full refusal message, prefix included.
  const std::string reason = eligibility_reason(refusal);
  if (std::holds_alternative<model::merge::MergeModuleTarget>(entry.target.value)) {
    auto deferred = KELM_TRY(defer_definition_module(entry, context, records, refusal.message,
                                                     DeferredUnitReason::UnsupportedInput));
    ++records.report.definition_module_blocked_count;
    const auto copies = KELM_TRY(copy_playset_files(context, records, entry));
    // The copy records take the deferral text as it stands now. The summary of the copies is
    // appended afterwards and so reaches only the review unit.
    record_playset_copies(copies, deferred.text, DeferredUnitReason::UnsupportedInput, records.report);
    if (!copies.empty()) deferred.text += "; " + playset_copies_note(copies);
    return review::resolve_review_unit(records.review, entry, ReviewDisposition::UnsupportedInput,
                                       std::move(deferred.text), std::vector<std::string>{});
  }
  // The final true asks for the choice to be recorded, since two or more mods may stand behind a
  // refused file and only one of them is copied.
  return copy_instead_of_merge(
      context, records, entry,
      fmt::format("structural merge unsupported: {}; copied the highest-precedence contributor", reason), true);
}

// Books what the merge found on the way and writes its output at the entry's path.
std::expected<UnitOutputOutcome, MergeError> write_merged(const UnitRunContext& context, UnitRunRecords& records,
                                                          const MergePlanEntry& entry, MergedOutput& merged) {
  // Shared by a clean merge and by the definition fallback. Stale targets and dependency counts
  // are booked before the write, so they stay in the report even when the output is then skipped
  // as equal to vanilla.
  auto& report = records.report;
  report.stale_vanilla_targets.insert(report.stale_vanilla_targets.end(), merged.stale_targets.begin(),
                                      merged.stale_targets.end());
  add_stage_counts(report.dep_misuse, merged.dependency_counts);
  return write_unit_output(entry.output_path(), merged.output, context.place, context.resolutions, context.frozen,
                           report);
}

// Takes over the merged output and moves its parts into the run's records. How much is recorded
// depends on what the write did with the text; apart from an error, each outcome closes the review
// unit as Safe.
std::expected<void, MergeError> apply_merged(const UnitRunContext& context, UnitRunRecords& records,
                                             const MergePlanEntry& entry, MergedOutput&& merged) {
  auto& report = records.report;
  const auto path = entry.output_path();
  const std::string text(path.as_str());
  const auto outcome = KELM_TRY(write_merged(context, records, entry, merged));
  switch (outcome) {
    case UnitOutputOutcome::SkippedAsVanilla:
      // No file results from this outcome, so the review unit is closed without an output path and
      // nothing is registered as generated.
      report.per_entry_noop_skipped_count += merged.per_entry_noop_count;
      ++report.noop_skipped_file_count;
      return review::resolve_review_unit(records.review, entry, ReviewDisposition::Safe,
                                         "structural merge completed safely", std::nullopt);
    case UnitOutputOutcome::Written:
      report.per_entry_noop_skipped_count += merged.per_entry_noop_count;
      // Provenance, tooltips and merged values describe the text just merged, so they are recorded
      // only when that text was written and not for an external source or a kept file.
      records.outputs.provenance[text] = merged.records;
      if (!merged.tooltips.empty()) records.outputs.tooltips[text] = std::move(merged.tooltips);
      register_generated_output(text, records.outputs, report);
      record_merged_values(text, std::move(merged.merged_values), report);
      // The trace and the definition provenance go into the report only when the provenance option
      // is on, and empty ones add no key to its maps.
      if (context.options.provenance) {
        if (!merged.trace.empty()) report.merge_trace[path.to_owned()] = std::move(merged.trace);
        if (!merged.provenance.empty()) report.definition_provenance[path.to_owned()] = std::move(merged.provenance);
      }
      break;
    // The output counts as generated, but its content did not come from this merge, so no merge
    // records are attached to it.
    case UnitOutputOutcome::ExternalSource: register_generated_output(text, records.outputs, report); break;
    // Nothing is registered here, yet the review unit below still names the path as its output.
    case UnitOutputOutcome::KeptExisting: break;
  }
  return review::resolve_review_unit(records.review, entry, ReviewDisposition::Safe,
                                     "structural merge completed safely", std::optional<std::string_view>(text));
}

// The common form to which each unsuccessful outcome is reduced, so that defer_structural can
// count, report and review them in one way. The defaults describe an engine failure.
struct StructuralDeferral {
  DeferredUnitReason reason_class = DeferredUnitReason::EngineFailure;
  // Goes into warnings and conflict records, while the note goes into the review unit. The two
  // differ only for a panic.
  std::string message;
  std::string note;
  ReviewDisposition disposition = ReviewDisposition::EngineFailure;
  // True when the conflict set itself asked to be deferred; it suppresses the conflict marker even
  // under the force option.
  bool deferred_by_rules = false;
  // Not owned: it points into the outcome given to deferral_of, which must outlive this object. It
  // is null when the unit failed or was deferred without a conflict set.
  UnitConflicts* conflicts = nullptr;
};

// Tests the outcome's alternatives one after another. A merged output is handled by
// apply_structural_analysis before this is called, so the last return stands for a panic of the
// backend.
StructuralDeferral deferral_of(StructuralOutcome& outcome) {
  if (auto* conflicts = std::get_if<UnitConflicts>(&outcome)) {
    // Nothing for the user to choose: kelm failed to write what it merged.
    if (conflicts->kelm_failure)
      return {DeferredUnitReason::EngineFailure, conflicts->message, conflicts->message,
              ReviewDisposition::EngineFailure, false, conflicts};
    // A deferred conflict set keeps the reason NeedsUserChoice and changes only its review
    // disposition. It therefore still raises the manual conflict count.
    return {DeferredUnitReason::NeedsUserChoice, conflicts->message, conflicts->message,
            conflicts->deferred ? ReviewDisposition::Deferred : ReviewDisposition::NeedsUserChoice,
            conflicts->deferred, conflicts};
  }
  if (auto* failed = std::get_if<StructuralFailed>(&outcome)) {
    std::string message = fmt::format("structural merge failed: {}", failed->error.display());
    return {DeferredUnitReason::EngineFailure, message, message, ReviewDisposition::EngineFailure, false, nullptr};
  }
  if (auto* deferred = std::get_if<UnitDeferred>(&outcome)) {
    // The reason class comes from the deferral itself, so the review disposition is derived from
    // it and not fixed here.
    return {deferred->reason_class, deferred->reason, deferred->reason, disposition_of(deferred->reason_class), false,
            nullptr};
  }
  return {DeferredUnitReason::EngineFailure, "structural merge panicked", "structural backend panicked",
          ReviewDisposition::EngineFailure, false, nullptr};
}

// A whole-file copy in place of the merge: its record names what of the other mods does not load,
// in place of the whole file. `why` says why the file is taken whole.
void name_unloaded_definitions(const UnitRunContext& context, const std::vector<PlaysetCopy>& copies,
                               std::string_view why, model::merge::MergeReport& report) {
  // Read once before the loop, since the versions are the same for each copy.
  const auto versions = run::mod_versions(context.inventory.mods);
  for (const PlaysetCopy& copy : copies) {
    // With a single mod behind the file, the whole-file copy leaves out no other mod's
    // definitions.
    if (!copy.several_mods) continue;
    // Searches from the back for the newest record of this path that lists no leaves yet. A record
    // that already lists its conflicts is passed over, so the whole-file record gets the text and
    // not the conflict record.
    auto record = std::ranges::find_if(report.conflict_resolutions.rbegin(), report.conflict_resolutions.rend(),
                                       [&](const auto& r) { return r.path == copy.path && r.leaf_conflicts.empty(); });
    if (record == report.conflict_resolutions.rend()) continue;
    auto leaves = unloaded_definition_leaves(context.inventory, copy.path, copy.mod_id, versions);
    if (leaves.empty()) continue;
    // The text is appended to the existing reason. With an empty `why` and a copy from mod m, it
    // adds "; m's whole file loads and not these definitions of the others: " and then the list.
    record->reason += fmt::format("; {}{}'s whole file loads and not these definitions of the others: {}", why,
                                  copy.mod_id, unloaded_definitions_text(leaves));
    // Moved only after the text was built from the leaves. Once filled, the record no longer
    // matches the search above, so a further copy of the same path cannot overwrite it.
    record->leaf_conflicts = std::move(leaves);
  }
}

// Writes the unit as merged with each conflicting definition as the playset loads it.
std::expected<std::vector<std::string>, MergeError> write_definition_fallback(const UnitRunContext& context,
                                                                              UnitRunRecords& records,
                                                                              const MergePlanEntry& entry,
                                                                              MergedOutput& fallback) {
  auto& report = records.report;
  const std::string text(entry.output_path().as_str());
  const auto outcome = KELM_TRY(write_merged(context, records, entry, fallback));
  // Neither outcome wrote a file for this unit, so the caller gets an empty list and the review
  // unit names no output.
  if (outcome == UnitOutputOutcome::SkippedAsVanilla || outcome == UnitOutputOutcome::KeptExisting) return {};
  // An external source skips these records, because they describe merged text that was not
  // written, but it is still registered as an output below.
  if (outcome == UnitOutputOutcome::Written) {
    records.outputs.provenance[text] = fallback.records;
    if (!fallback.tooltips.empty()) records.outputs.tooltips[text] = std::move(fallback.tooltips);
    record_merged_values(text, std::move(fallback.merged_values), report);
  }
  register_generated_output(text, records.outputs, report);
  return std::vector<std::string>{text};
}

// A unit whose merge was not written: its conflicts are counted, warned about and listed, and
// in its place stands what the playset loads: the merged file with the playset's versions of
// the conflicting definitions where they can be told apart, else the playset's whole file.
std::expected<void, MergeError> defer_structural(const UnitRunContext& context, UnitRunRecords& records,
                                                 const MergePlanEntry& entry, StructuralOutcome& outcome) {
  auto& report = records.report;
  // The deferral may point into `outcome`. Fallbacks and views are moved out of it further down,
  // so the outcome must not be read again after this function.
  StructuralDeferral deferral = deferral_of(outcome);
  const std::string path(entry.output_path().as_str());
  const bool needs_choice = deferral.reason_class == DeferredUnitReason::NeedsUserChoice;
  // Each unit raises exactly one of the two counters. Any reason other than NeedsUserChoice, such
  // as the unsupported input of a deferred unit, counts as an engine failure.
  if (needs_choice) ++report.manual_conflict_count;
  else ++report.engine_failure_count;
  // Decisions taken before the merge stopped are reported too, although the merged result is not
  // used as it is.
  if (deferral.conflicts) {
    report.handler_resolutions.insert(report.handler_resolutions.end(), deferral.conflicts->decisions.begin(),
                                      deferral.conflicts->decisions.end());
  }
  // A marker needs all four: a choice left to the user, no deferral by the conflict set, the force
  // option and a path with a text extension. An engine failure gets none, since there is no choice
  // to mark.
  if (needs_choice && !deferral.deferred_by_rules && context.options.force && has_text_extension(entry.output_path())) {
    // The marker goes where the game never loads it, beside what the playset loads.
    MergePlanEntry marked = entry;
    // The note is added to a copy because the plan entry is shared and constant; the original goes
    // on unchanged to the records below.
    marked.notes.push_back(deferral.message);
    KELM_TRY_VOID(render_conflict_markers(marked, context.staging_root()));
    report.warnings.push_back(fmt::format("{} for {}; wrote manual conflict marker {}", deferral.message, path,
                                          conflict_marker_path(marked, {}).generic_string()));
  }

  std::vector<std::string> outputs;
  std::vector<model::merge::ConflictFallback> fallbacks;
  std::vector<PlaysetCopy> copies;
  std::string kept;
  // Exactly one branch fills the outputs. With a definition fallback `copies` stays empty, so the
  // copy records and the search for unloaded definitions further down do nothing.
  if (deferral.conflicts && deferral.conflicts->fallback) {
    outputs = KELM_TRY(write_definition_fallback(context, records, entry, *deferral.conflicts->fallback));
    // Moved into the local list first; the summary below must therefore read the local list and
    // not the conflict set.
    fallbacks = std::move(deferral.conflicts->fallbacks);
    kept = fmt::format("wrote the playset's version of the conflicting definitions: {}",
                       conflict_fallbacks_text(fallbacks));
  } else {
    copies = KELM_TRY(copy_playset_files(context, records, entry));
    // Each copied file becomes both an output of the review unit and a fallback that names the mod
    // it came from.
    for (const auto& copy : copies) {
      outputs.push_back(copy.path);
      fallbacks.push_back({std::string(), copy.mod_id});
    }
    kept = copies.empty() ? std::string("the base game's file stays loaded") : playset_copies_note(copies);
  }
  report.warnings.push_back(fmt::format("{} for {}; {} deferred, {}", deferral.message, path,
                                        model::merge::deferred_unit_reason_name(deferral.reason_class), kept));
  std::vector<model::merge::LeafConflictDetail> leaves;
  // Copied and not moved, because the branches below still test whether the conflict set has
  // leaves.
  if (deferral.conflicts) leaves = deferral.conflicts->leaf_conflicts;
  auto record = conflict_resolution_record(entry, deferral.message, deferral.reason_class, std::move(leaves));
  record.fallbacks = std::move(fallbacks);
  // The record must be in the report before unloaded definitions are named, since that step
  // searches the report's records and may extend this one.
  report.conflict_resolutions.push_back(std::move(record));
  // A copy drops whatever the other mods changed anywhere in the file: beside the conflicts, the
  // whole file is listed.
  if (deferral.conflicts && !deferral.conflicts->leaf_conflicts.empty()) {
    // The unit's own record already lists leaves, so each copy first gets a record here.
    // name_unloaded_definitions then skips the unit's record and can extend the new one.
    record_playset_copies(copies, deferral.message, deferral.reason_class, report);
    name_unloaded_definitions(context, copies,
                              deferral.conflicts->kelm_failure ? "kelm could not write its merge of the file, so "
                                                               : "the conflicts could not be told apart by definition, so ",
                              report);
  } else if (!deferral.conflicts || deferral.conflicts->leaf_conflicts.empty()) {
    // The unit's own record names the whole file; it says too what of the others that leaves out.
    name_unloaded_definitions(context, copies, "", report);
  }
  KELM_TRY_VOID(review::resolve_review_unit(records.review, entry, deferral.disposition,
                                            fmt::format("{}; {}", deferral.note, kept), std::move(outputs)));
  // Only a conflict set has views for the user to look at; a failure or a plain deferral ends with
  // the review unit closed above.
  if (deferral.conflicts == nullptr) return {};
  return review::record_unit_conflicts(records.review, entry, path, std::move(deferral.conflicts->views));
}

// Separates the cases in which no merge took place from a real outcome. Both copy cases end here,
// and only the Outcome kind goes on to read the stored result.
std::expected<void, MergeError> apply_structural_analysis(const UnitRunContext& context, UnitRunRecords& records,
                                                          const MergePlanEntry& entry, StructuralAnalysis& analysis) {
  switch (analysis.kind) {
    case StructuralAnalysis::Kind::SoleModContributor:
      // False because a single mod leaves nothing to choose between; the missing-base case passes
      // true, since several mods may compete there.
      return copy_instead_of_merge(context, records, entry,
                                   "structural merge was unnecessary; copied the sole mod contributor", false);
    case StructuralAnalysis::Kind::NoVerifiedBase:
      return copy_instead_of_merge(context, records, entry,
                                   "no verified semantic base; copied the highest-precedence contributor", true);
    case StructuralAnalysis::Kind::Outcome: break;
  }
  // This test must come before the deferral, which would report a merged output as a panic.
  if (auto* merged = std::get_if<MergedOutput>(&analysis.outcome)) {
    return apply_merged(context, records, entry, std::move(*merged));
  }
  return defer_structural(context, records, entry, analysis.outcome);
}

}  // namespace

// Entry point for a unit planned as a structural merge. It settles refusals first, then dispatches
// on the kind of analysis, and returns a mismatch error when that kind does not fit the unit.
std::expected<void, MergeError> apply_structural_merge(const UnitRunContext& context, UnitRunRecords& records,
                                                       const MergePlanEntry& entry, UnitAnalysis&& analysis) {
  // With this bit set, eligibility is checked before the analysis is read, so a refused unit is
  // copied or deferred even if the analysis produced a result. With it clear, the check runs only
  // for a skipped analysis.
  if (context.options.handler_capability & 1u) {
    if (auto eligible = check_eligibility(context, entry); !eligible) {
      return apply_refused(context, records, entry, eligible.error());
    }
  }
  if (std::holds_alternative<SkippedAnalysis>(analysis)) {
    // The analysis drops a unit its eligibility gate refuses; any other skip is a fault.
    auto eligible = check_eligibility(context, entry);
    // A skip is accepted only if the gate gives a refusal to explain it. An eligible unit without
    // an analysis would otherwise vanish from the output unnoticed, so it ends in an error.
    if (!eligible) return apply_refused(context, records, entry, eligible.error());
    return std::unexpected(strategy_mismatch_error(entry));
  }
  // Module staging takes over the whole analysis and does its own recording; none of the file
  // handling above runs for it.
  if (auto* module = std::get_if<ModuleAnalysis>(&analysis)) {
    KELM_TRY_VOID(stage_definition_module(context, records, entry, std::move(*module)));
    return {};
  }
  auto* structural = std::get_if<StructuralAnalysis>(&analysis);
  // A module's outputs come only from a module analysis.
  if (structural == nullptr || std::holds_alternative<model::merge::MergeModuleTarget>(entry.target.value)) {
    return std::unexpected(strategy_mismatch_error(entry));
  }
  return apply_structural_analysis(context, records, entry, *structural);
}

}  // namespace kelm::merge::output::materialize
