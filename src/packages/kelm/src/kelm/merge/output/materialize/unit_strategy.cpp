/*
 * Carries out the plan's strategy for one unit and brings the run's records into line with it.
 * `apply_unit_strategy` first hands analysed units to the structural or localisation handler, then
 * requires a skipped analysis for the rest and picks their handler. The handlers here put the file
 * into staging or queue it, update the report, and resolve the unit's review record after that. An
 * error on the way therefore returns before the unit is marked as resolved. Localisation, overlay
 * and unsupported units can all end in a plain copy, which is what the shared copy helpers are
 * for.
 */
#include "kelm/merge/output/materialize/unit_strategy.h"

#include <fmt/format.h>

#include <algorithm>

#include "kelm/merge/output/materialize/contributor_copy.h"
#include "kelm/merge/output/materialize/playset_fallback.h"
#include "kelm/merge/output/materialize/winning_copies.h"
#include "kelm/merge/run/playset_records.h"
#include "kelm/merge/output/staged_text_file.h"
#include "kelm/util/expected.h"

namespace kelm::merge::output::materialize {

using error::MergeError;
using model::merge::MergePlanEntry;
using model::merge::MergePlanStrategy;
using review::ReviewDisposition;

namespace {

std::string output_of(const MergePlanEntry& entry) { return std::string(entry.output_path().as_str()); }

// The highest-precedence contributor of the path is the base game itself, which the merged mod
// need not ship.
bool is_base_passthrough(const UnitRunContext& context, const std::string& path) {
  // With --include-base no path counts as a passthrough, so base game files are copied like
  // others.
  if (context.options.include_base) return false;
  const auto it = context.inventory.documents.find(path);
  if (it == context.inventory.documents.end() || it->second.empty()) return false;
  // Documents stand in rising precedence, so the last one decides: with the base game first and a
  // mod after it, the mod is last and the path is copied. A path with no documents was already
  // answered with false.
  const auto& last = it->second.back();
  return last.is_base_game && !last.is_merge_base;
}

}  // namespace

// The base game test comes first, so a path that is also out of scope is reported as
// BasePassthrough and counted as such. A reviewed path skips only that first test and can still be
// OutOfScope.
CopyThroughOmission copy_through_omission(const UnitRunContext& context, const std::string& path) {
  const bool reviewed = context.inventory.semantic_snapshot_inputs.overrides_path(path);
  if (!reviewed && is_base_passthrough(context, path)) return CopyThroughOmission::BasePassthrough;
  if (context.omitted_by_scope(path)) return CopyThroughOmission::OutOfScope;
  return CopyThroughOmission::None;
}

namespace {

std::expected<void, MergeError> apply_copy_through(const UnitRunContext& context, UnitRunRecords& records,
                                                   const MergePlanEntry& entry) {
  const std::string path = output_of(entry);
  const CopyThroughOmission omission = copy_through_omission(context, path);
  // Only a base game passthrough has a counter; a path left out by scope shows up in the review
  // record alone.
  if (omission == CopyThroughOmission::BasePassthrough) ++records.report.base_passthrough_skipped_file_count;
  if (omission != CopyThroughOmission::None) {
    // No output path is given, because nothing will stand there.
    return review::resolve_review_unit(records.review, entry, ReviewDisposition::Copy, "copy-through output omitted",
                                       std::nullopt);
  }
  // Nothing is copied at this point. The entry waits in the queue, while the counter and the
  // review record already treat it as copied.
  records.outputs.copy_through_queue.push_back(entry);
  ++records.report.copied_file_count;
  return review::resolve_review_unit(records.review, entry, ReviewDisposition::Copy,
                                     "copied unchanged from the selected contributor", std::optional<std::string_view>(path));
}

std::expected<void, MergeError> apply_overlay(const UnitRunContext& context, UnitRunRecords& records,
                                              const MergePlanEntry& entry) {
  const std::string path = output_of(entry);
  // A path in `copied_ahead` already has its file, so only the copy is skipped. The count, the
  // winner's record and the review entry below are still due.
  if (!records.outputs.copied_ahead.contains(path)) KELM_TRY_VOID(copy_highest_precedence(context, entry));
  ++records.report.overlay_file_count;
  record_copied_winner(context, entry, records.report);
  return review::resolve_review_unit(records.review, entry, ReviewDisposition::Copy,
                                     "copied the highest-precedence contributor", std::optional<std::string_view>(path));
}

// One warning and one note per contributor file that lost lines without joining the merge.
std::vector<std::string> localisation_losses(const std::string& path, const LocalisationAnalysis& analysis) {
  std::vector<std::string> messages;
  for (const auto& loss : analysis.losses) {
    // UTF-16 is tested first because such a file contributes nothing at all, which makes a line
    // count pointless. A loss with neither property gives no message.
    if (loss.utf16) {
      messages.push_back(fmt::format("localisation merge for {}: {} ({}) is UTF-16 and contributes nothing", path,
                                     loss.game_path, loss.mod_id));
    } else if (loss.dropped_lines > 0) {
      messages.push_back(fmt::format("localisation merge for {}: dropped {} line(s) of {} ({}), first at line {}",
                                     path, loss.dropped_lines, loss.game_path, loss.mod_id, loss.first_dropped_line));
    }
  }
  return messages;
}

std::expected<void, MergeError> resolve_localisation(const UnitRunContext& context, UnitRunRecords& records,
                                                     const MergePlanEntry& entry, const LocalisationAnalysis& analysis) {
  using Kind = LocalisationAnalysis::Kind;
  const std::string path = output_of(entry);
  auto& report = records.report;
  // Only this kind holds a merged file in `text`. The other three fall through to a copy of the
  // highest-precedence contributor, so the path still gets a file.
  if (analysis.kind == Kind::Merged) {
    KELM_TRY_VOID(stage_text_file(context.staging_root() / path, analysis.text));
    register_generated_output(path, records.outputs, report);
    return review::resolve_review_unit(records.review, entry, ReviewDisposition::Safe, "merged localisation keys",
                                       std::optional<std::string_view>(path));
  }
  // For a language mismatch `text` is already the whole warning, while a failure message gets the
  // path put in front. Unavailable contributors add no warning and are told apart only by the
  // review note below.
  if (analysis.kind == Kind::LanguageMismatch) report.warnings.push_back(analysis.text);
  if (analysis.kind == Kind::Failure) {
    report.warnings.push_back(fmt::format("localisation merge overlay for {}: {}", path, analysis.text));
  }
  KELM_TRY_VOID(copy_highest_precedence(context, entry));
  // Counted as an overlay because the result is the same as in `apply_overlay`: one contributor's
  // file, unmerged.
  ++report.overlay_file_count;
  record_copied_winner(context, entry, report);
  const char* note = analysis.kind == Kind::LanguageMismatch
                         ? "localisation languages differed; copied the highest-precedence contributor"
                     : analysis.kind == Kind::Failure
                         ? "localisation merge failed safely; copied the highest-precedence contributor"
                         : "localisation contributors unavailable; copied the highest-precedence contributor";
  return review::resolve_review_unit(records.review, entry, ReviewDisposition::Copy, note,
                                     std::optional<std::string_view>(path));
}

std::expected<void, MergeError> apply_localisation(const UnitRunContext& context, UnitRunRecords& records,
                                                   const MergePlanEntry& entry, UnitAnalysis&& analysis) {
  const auto* localisation = std::get_if<LocalisationAnalysis>(&analysis);
  // The variant holds another kind of analysis than the plan calls for, so the run ends before
  // anything is written or recorded for this unit.
  if (localisation == nullptr) return std::unexpected(strategy_mismatch_error(entry));
  const auto losses = localisation_losses(output_of(entry), *localisation);
  // Losses are reported for every kind of result, and ahead of any warning that
  // `resolve_localisation` adds.
  records.report.warnings.insert(records.report.warnings.end(), losses.begin(), losses.end());
  KELM_TRY_VOID(resolve_localisation(context, records, entry, *localisation));
  if (losses.empty()) return {};
  // The notes are added to a record that `resolve_localisation` has just resolved, so this call
  // has to stay after it.
  return review::append_unit_notes(records.review, entry, losses);
}

std::expected<void, MergeError> apply_manual_conflict(const UnitRunContext& context, UnitRunRecords& records,
                                                      const MergePlanEntry& entry) {
  // The planner's notes become the reason, joined in order: `a` and `b` give `a; b`.
  const std::string reason = entry.notes.empty() ? std::string("input is not supported by a safe merge strategy")
                                                 : fmt::format("{}", fmt::join(entry.notes, "; "));
  const char* suffix = context.options.force ? "; --force applies only to genuine conflicts" : "";
  const bool module = std::holds_alternative<model::merge::MergeModuleTarget>(entry.target.value);
  // Must come before the playset copies are made, or the removal could take the fresh copies with
  // it.
  if (module) KELM_TRY_VOID(remove_unit_outputs(entry.target, context.staging_root(), records.outputs.written));
  // The unit's paths keep what the playset loads there, since the merge could not be had.
  const auto copies = KELM_TRY(copy_playset_files(context, records, entry));
  record_playset_copies(copies, reason, model::merge::DeferredUnitReason::UnsupportedInput, records.report);
  // Carries its own leading separator, so it can be appended to `reason` as it is; with no copies
  // it adds nothing.
  const std::string kept = copies.empty() ? std::string() : "; " + playset_copies_note(copies);
  if (module) {
    records.report.warnings.push_back(
        fmt::format("{} for {}; deferred complete module output{}{}", reason, output_of(entry), suffix, kept));
  } else {
    records.report.warnings.push_back(fmt::format("{} for {}; unsupported input deferred, {}{}", reason,
                                                  output_of(entry),
                                                  copies.empty() ? "skipping output" : "copied the playset's file",
                                                  suffix));
  }
  std::vector<std::string> outputs;
  // Only a single file lists its copies as outputs. For a module the list stays empty, and the
  // copies are mentioned just in the note.
  if (!module)
    for (const auto& copy : copies) outputs.push_back(copy.path);
  return review::resolve_review_unit(records.review, entry, ReviewDisposition::UnsupportedInput, reason + kept,
                                     std::move(outputs));
}

// Returns the first match in transformation order. The pointer refers to text owned by the run's
// transformations, so it must not outlive them. An empty payload still gives a pointer; null means
// that no transformation emitted the path.
const std::string* frozen_payload(const UnitRunContext& context, std::string_view path) {
  for (const auto& transformation : context.transformations) {
    for (const auto& file : transformation.emitted) {
      if (file.path.as_str() == path) return &file.content;
    }
  }
  return nullptr;
}

std::expected<void, MergeError> apply_generated(const UnitRunContext& context, UnitRunRecords& records,
                                                const MergePlanEntry& entry) {
  const std::string path = output_of(entry);
  const std::string* payload = frozen_payload(context, path);
  // Tested before the scope, so a generated unit without payload ends the run even if its output
  // would have been omitted.
  if (payload == nullptr) {
    return std::unexpected(MergeError::validation(error::MergeErrorSubject::game(path),
                                                  "generated output has no frozen transformation payload"));
  }
  if (context.omitted_by_scope(path)) {
    return review::resolve_review_unit(records.review, entry, ReviewDisposition::Safe, "generated output omitted",
                                       std::nullopt);
  }
  KELM_TRY_VOID(stage_text_file(context.staging_root() / path, *payload));
  register_generated_output(path, records.outputs, records.report);
  return review::resolve_review_unit(records.review, entry, ReviewDisposition::Safe,
                                     "generated by a reviewed transformation", std::optional<std::string_view>(path));
}

}  // namespace

// Leaves the report alone, so a caller that wants the overlay counted or the winner recorded does
// that itself.
std::expected<void, MergeError> copy_highest_precedence(const UnitRunContext& context, const MergePlanEntry& entry) {
  auto copied = copy_contributor_file(context.inventory, entry, context.staging_root());
  if (!copied) return std::unexpected(std::move(copied).error());
  return {};
}

void record_copied_winner(const UnitRunContext& context, const MergePlanEntry& entry, model::merge::MergeReport& report) {
  // Without a winner, or with the base game as winner, there is no mod's copy to record.
  if (!entry.winner || entry.winner->is_base_game) return;
  record_winning_copy(context.inventory, entry.output_path().as_str(), entry.winner->mod_id,
                      run::mod_versions(context.inventory.mods), report);
}

std::expected<void, MergeError> apply_unit_strategy(const UnitRunContext& context, UnitRunRecords& records,
                                                    const MergePlanEntry& entry, UnitAnalysis&& analysis) {
  switch (entry.strategy) {
    case MergePlanStrategy::StructuralMerge:
      // Here the analysis is moved into the handler, so it must not be read again after this
      // switch.
      return apply_structural_merge(context, records, entry, std::move(analysis));
    case MergePlanStrategy::LocalisationMerge:
      return apply_localisation(context, records, entry, std::move(analysis));
    default: break;
  }
  // The other strategies are never analysed.
  if (!std::holds_alternative<SkippedAnalysis>(analysis)) return std::unexpected(strategy_mismatch_error(entry));
  switch (entry.strategy) {
    case MergePlanStrategy::CopyThrough: return apply_copy_through(context, records, entry);
    case MergePlanStrategy::LastWriterOverlay: return apply_overlay(context, records, entry);
    case MergePlanStrategy::ManualConflict: return apply_manual_conflict(context, records, entry);
    // Every strategy not named in either switch lands here. One newly added to the plan would be
    // treated as generated and fail for want of a payload unless it gets its own case.
    default: return apply_generated(context, records, entry);
  }
}

}  // namespace kelm::merge::output::materialize
