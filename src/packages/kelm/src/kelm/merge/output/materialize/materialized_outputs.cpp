/*
 * Keeps the record of what a merge wrote in step with the staging folder and the report. Outputs
 * are registered and counted as they are generated; withholding a unit undoes this by removing its
 * files, its entries and its share of the counts, and then puts the playset's own copies in their
 * place. A checkpoint and its rollback drop what was added to parts of the report in between. The
 * other functions build conflict records and errors and add up dependency counts.
 */
#include "kelm/merge/output/materialize/materialized_outputs.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#include "kelm/merge/output/materialize/playset_fallback.h"
#include "kelm/platform/fs/error.h"
#include "kelm/util/expected.h"

namespace kelm::merge::output::materialize {

using error::MergeError;
using model::merge::MergePlanEntry;
using model::merge::MergeReport;

void register_generated_output(std::string_view path, MaterializedOutputs& outputs, MergeReport& report) {
  outputs.written.emplace(path);
  // Registering a path again does not count it twice, which keeps the count equal to the number of
  // distinct paths added here.
  if (outputs.generated.emplace(path).second) ++report.generated_file_count;
}

void record_merged_values(std::string_view path, std::vector<model::merge::MergeReportConflictResolution> values,
                          MergeReport& report) {
  for (auto& value : values) {
    // Replaces whatever path the value carried, so each record names the output file.
    value.path = std::string(path);
    report.conflict_resolutions.push_back(std::move(value));
  }
}

model::merge::MergeReportConflictResolution conflict_resolution_record(
    const MergePlanEntry& entry, std::string reason, model::merge::DeferredUnitReason reason_class,
    std::vector<model::merge::LeafConflictDetail> leaf_conflicts) {
  std::optional<model::merge::ConflictKind> kind;
  bool disagree = false;
  for (const auto& leaf : leaf_conflicts) {
    // Leaves without a kind have no say. The record gets a kind only if the others agree: X, none,
    // X gives X, while X and Y give none.
    if (!leaf.kind) continue;
    if (!kind) kind = leaf.kind;
    else if (*kind != *leaf.kind) disagree = true;
  }
  return {.path = std::string(entry.output_path().as_str()),
          .reason = std::move(reason),
          .deferred_reason = reason_class,
          .kind = disagree ? std::nullopt : kind,
          .leaf_conflicts = std::move(leaf_conflicts)};
}

MergeError strategy_mismatch_error(const MergePlanEntry& entry) {
  return MergeError::validation(
      error::MergeErrorSubject::game(std::string(entry.output_path().as_str())),
      fmt::format("internal error: the unit analysis does not match its planned {} strategy",
                  model::merge::merge_plan_strategy_name(entry.strategy)));
}

std::expected<void, MergeError> remove_unit_outputs(const model::merge::MergePlanTarget& target,
                                                    const std::filesystem::path& staging_root,
                                                    std::set<std::string, std::less<>>& written) {
  for (const auto& path : target.output_paths()) {
    // The entry is dropped before the file is deleted. If a deletion fails, the paths handled
    // earlier stay removed; nothing is put back.
    if (auto it = written.find(path.as_str()); it != written.end()) written.erase(it);
    const std::filesystem::path file = staging_root / path.as_str();
    std::error_code ec;
    std::filesystem::remove(file, ec);
    // A file that is already gone counts as removed, so a unit that never wrote all its paths can
    // still be cleared.
    if (ec && ec.value() != ENOENT) {
      return std::unexpected(MergeError::from_fs(platform::fs::fs_error(platform::fs::FsOp::Remove, file, ec.value())));
    }
  }
  return {};
}

// Takes back a unit that was already applied. The order matters: the ledger lookup comes first so
// that its failure leaves the outputs untouched, and the ledger is told last, once the reason can
// name the playset copies.
std::expected<void, MergeError> withhold_applied_unit(const MergePlanEntry& entry, std::string_view reason,
                                                      const input::resolve::InputInventory& inventory,
                                                      const std::filesystem::path& staging_root,
                                                      MaterializedOutputs& outputs, review::ReviewLedger& review,
                                                      MergeReport& report) {
  const review::ReviewUnit* unit = KELM_TRY(review::resolved_unit_for_adaptation(review, entry));
  // Copied now, with listed_output, because both describe the unit as it stood before it is
  // withheld.
  const review::ReviewDisposition disposition = unit->disposition;
  const bool listed_output = !unit->output_paths.empty();

  // Must run before the playset copies are made below, as those go to the same paths and would be
  // deleted with the merged files.
  KELM_TRY_VOID(remove_unit_outputs(entry.target, staging_root, outputs.written));
  for (const auto& path : entry.target.output_paths()) {
    if (auto it = outputs.generated.find(path.as_str()); it != outputs.generated.end()) {
      outputs.generated.erase(it);
      // Lowered only for paths that were in the generated set, the mirror of
      // register_generated_output; the check keeps the unsigned count from wrapping.
      if (report.generated_file_count > 0) --report.generated_file_count;
    }
    if (auto it = outputs.provenance.find(path.as_str()); it != outputs.provenance.end()) outputs.provenance.erase(it);
    if (auto it = outputs.tooltips.find(path.as_str()); it != outputs.tooltips.end()) outputs.tooltips.erase(it);
  }
  // A copy still waiting in the queue would otherwise be counted, and could be written, for a unit
  // that is now withheld.
  const auto queued = std::erase_if(outputs.copy_through_queue, [&](const MergePlanEntry& e) {
    return e.output_path().as_str() == entry.output_path().as_str();
  });
  // Capped at the current count: with 2 entries erased and a count of 1 the result is 0, not a
  // wrapped number.
  report.copied_file_count -= std::min<std::uint64_t>(report.copied_file_count, queued);
  // Overlay units are counted once per unit, not per path, so a single step down is enough.
  if (listed_output && entry.strategy == model::merge::MergePlanStrategy::LastWriterOverlay &&
      report.overlay_file_count > 0) {
    --report.overlay_file_count;
  }
  // The game must load at least what the playset loads at the unit's paths.
  const auto copies =
      KELM_TRY(copy_playset_files(inventory, staging_root, outputs, report, entry, PlaysetCopyForm::Original));
  std::string full_reason(reason);
  if (!copies.empty()) full_reason += "; " + playset_copies_note(copies);
  // A unit whose disposition already asks for user review adds no conflict count or record here;
  // only its playset copies are noted on it.
  if (!review::requires_user_review(disposition)) {
    ++report.manual_conflict_count;
    if (std::holds_alternative<model::merge::MergeModuleTarget>(entry.target.value)) {
      ++report.definition_module_blocked_count;
    }
    auto record = conflict_resolution_record(entry, full_reason, model::merge::DeferredUnitReason::NeedsUserChoice, {});
    // The record lists the mods whose copies now stand in for the merged output.
    for (const PlaysetCopy& copy : copies) record.fallbacks.push_back({std::string(), copy.mod_id});
    report.conflict_resolutions.push_back(std::move(record));
  } else {
    note_playset_copies_on_unit(copies, entry.output_path().as_str(), report);
  }
  return review::withhold_for_adaptation(review, entry, full_reason);
}

// For the three lists only the lengths are kept, which is enough as long as entries are only
// appended until the rollback.
ReportCheckpoint report_checkpoint(const MergeReport& report) {
  return {report.stale_vanilla_targets.size(), report.handler_resolutions.size(), report.warnings.size(),
          report.dep_misuse};
}

void rollback_report(const ReportCheckpoint& checkpoint, MergeReport& report) {
  const auto cut = [](auto& list, std::size_t length) {
    // Only ever shortens: a list that is now shorter than at the checkpoint is left alone rather
    // than filled with empty entries.
    if (list.size() > length) list.resize(length);
  };
  cut(report.stale_vanilla_targets, checkpoint.stale_vanilla_targets);
  cut(report.handler_resolutions, checkpoint.handler_resolutions);
  cut(report.warnings, checkpoint.warnings);
  // Put back as a whole rather than cut to a length, so changes to content that was already there
  // are undone too.
  report.dep_misuse = checkpoint.dep_misuse;
}

// Adds deletion counts to findings that already exist, matched by mod and dependency. A pair
// without a finding is passed over, so counts alone do not raise one.
void add_stage_counts(std::vector<model::merge::DepMisuseFinding>& findings,
                      const std::vector<DependencyPairCount>& counts) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  for (const auto& count : counts) {
    auto finding = std::ranges::find_if(findings, [&](const model::merge::DepMisuseFinding& f) {
      return f.mod_id == count.mod_id && f.suspicious_dep_id == count.dependency;
    });
    if (finding == findings.end()) continue;
    auto& total = finding->evidence.false_remove_count;
    // The sum is formed in 64 bits and capped before it is narrowed: 4294967290 plus 10 gives
    // 4294967295 instead of wrapping to 4.
    total = static_cast<std::uint32_t>(std::min<std::uint64_t>(kMax, std::uint64_t{total} + count.deleted));
  }
}

}  // namespace kelm::merge::output::materialize
