/*
 * Takes the analysed outcomes of one definition module, writes them to per-output staging
 * directories, compares top-level names across them, and renames the files into the staging root.
 * stage_definition_module drives this through stage_check_commit, where an empty optional means
 * committed, a PendingDeferral means the unit is given up, and an unexpected error ends the merge.
 * Report, registry and review are reached through the shared UnitRunRecords. The report checkpoint
 * is taken before staging, and a deferral restores it before adding its own records. Playset files
 * are copied only after defer_definition_module has cleared the module's output paths.
 */
#include "kelm/merge/output/materialize/module_staging.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/merge/output/materialize/playset_fallback.h"
#include "kelm/merge/plan/plan_entries.h"
#include "kelm/platform/fs/error.h"
#include "kelm/platform/fs/file.h"
#include "kelm/platform/hash/blake3.h"
#include "kelm/util/expected.h"
#include "kelm/util/saturating.h"

namespace kelm::merge::output::materialize {

namespace fs = std::filesystem;
using error::MergeError;
using model::merge::DeferredUnitReason;
using model::merge::MergeModuleOutput;
using model::merge::MergeModuleTarget;
using model::merge::MergePlanEntry;

namespace {

// One output between staging and commit. The output pointer borrows from the plan entry's module
// target, so the entry must outlive this object.
struct StagedOutput {
  const MergeModuleOutput* output = nullptr;
  fs::path directory;
  MergedOutput produced;
  UnitOutputOutcome outcome = UnitOutputOutcome::Written;

  // The output keeps its full relative path below its private directory, because write_unit_output
  // is given that directory as its staging root.
  fs::path staged_file() const { return directory / output->output_path.as_str(); }
};

// Why the module cannot be committed. It travels back as a value instead of an error, since the
// merge goes on after a deferral.
struct PendingDeferral {
  std::string reason;
  DeferredUnitReason reason_class = DeferredUnitReason::EngineFailure;
  ModuleDeferral detail;
  // A conflict outcome's views, stored with the unit for the review.
  std::optional<std::pair<std::string, std::vector<resolution::conflict_view::ConflictView>>> views;
};

// An output written with the playset's versions of its conflicting definitions; its conflicts
// are booked once the module commits.
struct FallbackConflicts {
  std::string output_path;
  // Still holds the views, decisions and leaf conflicts, but no longer the fallback output, which
  // stage_outputs has moved out.
  UnitConflicts conflicts;
};

// Builds a deferral without leaf conflicts or views, for failures that leave the user nothing to
// choose.
PendingDeferral engine_failure(std::string reason) { return {std::move(reason), DeferredUnitReason::EngineFailure, {}, {}}; }

MergeError io_error(platform::fs::FsOp op, const fs::path& path, const std::error_code& ec) {
  return MergeError::from_fs(platform::fs::fs_error(op, path, ec.value()));
}

// Runs after success and failure alike. Removal errors are dropped, so a directory that cannot be
// deleted neither stops the others from being removed nor changes the unit's result.
void remove_directories(const std::vector<fs::path>& directories) {
  for (const auto& directory : directories) {
    std::error_code ignored;
    fs::remove_all(directory, ignored);
  }
}

// Sums the three counters that a deferral or a booked fallback conflict can raise. Comparing the
// sum before and after a unit shows whether it added any; a deferral classed as Information does
// not show up here.
std::uint64_t deferral_total(const model::merge::MergeReport& report) {
  return report.manual_conflict_count + report.unsupported_input_count + report.engine_failure_count;
}

// Writes one produced output into its own fresh staging directory.
std::expected<StagedOutput, MergeError> stage_output(const UnitRunContext& context, UnitRunRecords& records,
                                                     const MergeModuleOutput& output, MergedOutput&& produced,
                                                     std::vector<fs::path>& directories) {
  auto& report = records.report;
  // Stale targets and dependency counts are read here because `produced` is moved into the staged
  // record just below. Both belong to the report checkpoint, so a later deferral can take them
  // back.
  report.stale_vanilla_targets.insert(report.stale_vanilla_targets.end(), produced.stale_targets.begin(),
                                      produced.stale_targets.end());
  add_stage_counts(report.dep_misuse, produced.dependency_counts);
  StagedOutput staged{&output, module_stage_directory(context.staging_root(), output.output_path), std::move(produced)};
  std::error_code ec;
  // The directory name depends only on the output path, so an earlier run may have left one
  // behind. Clearing it keeps an old file from passing for this run's output; a missing directory
  // is no error for remove_all.
  fs::remove_all(staged.directory, ec);
  if (ec) return std::unexpected(io_error(platform::fs::FsOp::Remove, staged.directory, ec));
  fs::create_directories(staged.directory, ec);
  if (ec) return std::unexpected(io_error(platform::fs::FsOp::Create, staged.directory, ec));
  // Registered before the write, so the caller's cleanup also covers a directory whose write fails
  // halfway.
  directories.push_back(staged.directory);
  // Only this copy of the place is redirected to the private directory; the context's own staging
  // root stays the target of the later commit.
  UnitOutputPlace place = context.place;
  place.staging_root = staged.directory;
  auto outcome = write_unit_output(output.output_path, staged.produced.output, place, context.resolutions,
                                   context.frozen, report);
  if (!outcome) return std::unexpected(std::move(outcome).error());
  staged.outcome = *outcome;
  return staged;
}

// Stages the outputs in order up to the first one that was not produced, whose deferral is
// returned.
std::expected<std::optional<PendingDeferral>, MergeError> stage_outputs(const UnitRunContext& context,
                                                                        UnitRunRecords& records,
                                                                        const MergeModuleTarget& module,
                                                                        ModuleAnalysis& analysis,
                                                                        std::vector<StagedOutput>& staged,
                                                                        std::vector<FallbackConflicts>& fallbacks,
                                                                        std::vector<fs::path>& directories) {
  // Guards against lists of different length. With three outputs and two outcomes, two are staged,
  // and stage_check_commit then defers the module because 2 < 3.
  const std::size_t count = std::min(module.outputs.size(), analysis.outcomes.size());
  for (std::size_t i = 0; i < count; ++i) {
    ModuleOutcome& outcome = analysis.outcomes[i];
    // Must come before the general UnitConflicts branch below, which defers the module. Conflicts
    // that bring a fallback output are staged like a merged one and only remembered for booking.
    if (auto* conflicts = std::get_if<UnitConflicts>(&outcome); conflicts != nullptr && conflicts->fallback) {
      MergedOutput fallback = std::move(*conflicts->fallback);
      // Moving from the fallback does not empty its holder, so it is reset before the conflicts
      // are stored without their output.
      conflicts->fallback.reset();
      auto one = stage_output(context, records, module.outputs[i], std::move(fallback), directories);
      if (!one) return std::unexpected(std::move(one).error());
      staged.push_back(std::move(*one));
      fallbacks.push_back({std::string(module.outputs[i].output_path.as_str()), std::move(*conflicts)});
      continue;
    }
    if (std::holds_alternative<StructuralPanicked>(outcome)) return engine_failure("cross-file module merge panicked");
    if (auto* failed = std::get_if<StructuralFailed>(&outcome)) {
      return engine_failure(fmt::format("cross-file module merge failed: {}", failed->error.display()));
    }
    if (auto* deferred = std::get_if<UnitDeferred>(&outcome)) {
      return PendingDeferral{deferred->reason, deferred->reason_class, {}, {}};
    }
    // Reached only by conflicts without a fallback. Leaf conflicts and views are copied into the
    // deferral, so the review can still show them although the module is not written.
    if (auto* conflicts = std::get_if<UnitConflicts>(&outcome)) {
      std::string reason =
          conflicts->deferred ? "definition module explicitly deferred by resolution" : conflicts->message;
      return PendingDeferral{std::move(reason), DeferredUnitReason::NeedsUserChoice,
                             {conflicts->leaf_conflicts, conflicts->deferred},
                             std::pair(std::string(module.outputs[i].output_path.as_str()), conflicts->views)};
    }
    // The other alternatives have returned or continued by now. A new alternative in ModuleOutcome
    // needs its own branch above, otherwise std::get throws here.
    auto one = stage_output(context, records, module.outputs[i], std::move(std::get<MergedOutput>(outcome)), directories);
    if (!one) return std::unexpected(std::move(one).error());
    staged.push_back(std::move(*one));
  }
  return std::nullopt;
}

// Top-level definition names of a script text.
void collect_names(std::string_view text, std::set<std::string>& names) {
  const auto parsed = game::eu4::script::parser::parse_clausewitz_statements(
      game::eu4::script::parser::ScriptSyntax::Clausewitz, text);
  // Only top-level assignments count as definitions; nested keys are not visited. The set
  // collapses a name repeated within one file, so only repeats across directories matter later.
  for (const auto& statement : parsed.statements) {
    if (statement.is_assignment()) names.emplace(statement.key());
  }
}

using NameDirectories = std::map<std::string, std::set<std::string>>;

// Keeps the names found in at least two directories. From a in {x} and b in {x, y}, only b with
// {x, y} is returned.
std::vector<std::pair<std::string, std::set<std::string>>> repeated(const NameDirectories& names) {
  std::vector<std::pair<std::string, std::set<std::string>>> out;
  for (const auto& [name, directories] : names) {
    if (directories.size() > 1) out.emplace_back(name, directories);
  }
  return out;
}

// The base game's own definition names per directory of the module.
NameDirectories base_game_names(const UnitRunContext& context, const MergeModuleTarget& module,
                                const std::vector<StagedOutput>& staged) {
  NameDirectories names;
  for (const auto& one : staged) {
    // The namespace prefix stands for the directory, here and in cross_directory_names, so names
    // from both sides are grouped by the same key.
    const std::string& directory = one.output->namespace_prefix;
    for (const auto& input : module.input_paths) {
      if (!plan::covers_directory(directory, input.as_str())) continue;
      const auto contributors = context.inventory.documents.find(std::string(input.as_str()));
      if (contributors == context.inventory.documents.end()) continue;
      for (const auto& contributor : contributors->second) {
        // Only base game contributors that are not the merge base are counted; definitions from
        // mods must not serve as evidence of what the base game does.
        if (!contributor.is_base_game || contributor.is_merge_base) continue;
        auto tree = context.inventory.semantic_snapshot_inputs.verified_ast(input::resolve::contributor_file(contributor));
        // A contributor without a verified syntax tree adds no names and does not fail the module.
        if (!tree) continue;
        for (const auto& statement : (*tree)->ast.statements) {
          if (statement.is_assignment()) names[std::string(statement.key())].insert(directory);
        }
      }
    }
  }
  return names;
}

// The deferral reason when the staged outputs define one name in two directories while the
// base game never does.
std::optional<std::string> cross_directory_names(const UnitRunContext& context, const MergeModuleTarget& module,
                                                 const std::vector<StagedOutput>& staged) {
  // One name repeated by the base game across these directories is enough to lift the check for
  // the whole module, whatever names the staged outputs repeat.
  if (!repeated(base_game_names(context, module, staged)).empty()) return std::nullopt;
  NameDirectories names;
  for (const auto& one : staged) {
    auto text = platform::fs::read_file_text(one.staged_file());
    if (!text) continue;  // an output equal to the base game stages nothing
    std::set<std::string> defined;
    collect_names(*text, defined);
    // Two outputs with the same prefix count as one directory, so a name they share is not
    // reported.
    for (const auto& name : defined) names[name].insert(one.output->namespace_prefix);
  }
  const auto twice = repeated(names);
  if (twice.empty()) return std::nullopt;
  std::vector<std::string> items;
  for (const auto& [name, directories] : twice) {
    // Gives for example "foo (in common/a and common/b)". Map and set are sorted, so the text is
    // the same from run to run.
    items.push_back(fmt::format("{} (in {})", name, fmt::join(directories, " and ")));
  }
  return fmt::format(
      "database {} defines {} in more than one directory. The analyzed base game never repeats a name across those "
      "directories, so nothing establishes whether the game composes the two or lets one directory replace the "
      "other, and the extracted loading rules record neither the registration behavior nor the directory read order",
      module.id.family_id, fmt::join(items, ", "));
}

// Moves the staged file onto its final path, replacing a regular file that stands there.
std::expected<void, MergeError> move_into_place(const fs::path& staged, const fs::path& final_path) {
  std::error_code ec;
  fs::create_directories(final_path.parent_path(), ec);
  if (ec) return std::unexpected(io_error(platform::fs::FsOp::Create, final_path.parent_path(), ec));
  std::error_code first;
  // The usual case: one rename puts the complete file in place, and readers of the final path do
  // not see a partly written one.
  fs::rename(staged, final_path, first);
  if (!first) return {};
  // Only a regular file may be removed for the second try. symlink_status does not follow links,
  // so a symlink or directory at the final path is left alone and the first rename's error is
  // returned.
  if (!fs::is_regular_file(fs::symlink_status(final_path, ec))) {
    return std::unexpected(MergeError::from_fs(platform::fs::fs_error(platform::fs::FsOp::Rename, staged, final_path,
                                                                      first.value())));
  }
  fs::remove(final_path, ec);
  if (ec) return std::unexpected(io_error(platform::fs::FsOp::Remove, final_path, ec));
  // The old file is gone by now, so if this rename fails too, the message carries both errors.
  std::error_code second;
  fs::rename(staged, final_path, second);
  if (!second) return {};
  return std::unexpected(MergeError::from_io(platform::fs::IoError::other(fmt::format(
      "failed to commit staged definition module after replacing {}: first rename: {}; second rename: {}",
      final_path.string(), platform::fs::os_error_text(first.value()), platform::fs::os_error_text(second.value())))));
}

// Books one committed output in the registry and the report.
void book_output(const UnitRunContext& context, UnitRunRecords& records, StagedOutput& one) {
  const std::string path(one.output->output_path.as_str());
  // Every output booked here counts as written, whatever its outcome. stage_definition_module
  // later reads this set to list the committed paths for the review.
  records.outputs.written.insert(path);
  if (one.outcome == UnitOutputOutcome::Written && !one.produced.records.empty()) {
    records.outputs.provenance[path] = one.produced.records;
  }
  if (one.outcome == UnitOutputOutcome::Written) {
    record_merged_values(path, std::move(one.produced.merged_values), records.report);
    if (!one.produced.tooltips.empty()) records.outputs.tooltips[path] = std::move(one.produced.tooltips);
  }
  if (one.outcome == UnitOutputOutcome::Written || one.outcome == UnitOutputOutcome::ExternalSource) {
    // insert reports whether the path is new, so a path already registered as generated does not
    // raise the file count again.
    if (records.outputs.generated.insert(path).second) ++records.report.generated_file_count;
  }
  // Traces and definition provenance reach the report only when the provenance option is on,
  // unlike the registry's provenance above, which is kept either way.
  if (context.options.provenance && one.outcome == UnitOutputOutcome::Written) {
    if (!one.produced.trace.empty()) records.report.merge_trace[one.output->output_path] = one.produced.trace;
    if (!one.produced.provenance.empty()) {
      records.report.definition_provenance[one.output->output_path] = one.produced.provenance;
    }
  }
}

// Works output by output, so a deferral can come after earlier ones were moved and booked. If the
// third of three has no staged file, the first two already stand in the staging root, and
// defer_definition_module deletes them and their written and generated entries.
std::expected<std::optional<PendingDeferral>, MergeError> commit_outputs(const UnitRunContext& context,
                                                                         UnitRunRecords& records,
                                                                         std::vector<StagedOutput>& staged) {
  auto& report = records.report;
  for (auto& one : staged) {
    // Skipped entries are counted even when the whole output was skipped as equal to the base
    // game, but not for an output from an external source.
    if (one.outcome == UnitOutputOutcome::Written || one.outcome == UnitOutputOutcome::SkippedAsVanilla) {
      report.per_entry_noop_skipped_count += one.produced.per_entry_noop_count;
    }
    if (one.outcome == UnitOutputOutcome::SkippedAsVanilla) {
      // An output that replaces its prefix has to exist as a file, so being skipped defers the
      // module. For other outputs a skip is a normal result: nothing is moved or booked.
      if (one.output->replace_prefix) return engine_failure("definition module did not produce its required staged output");
      ++report.noop_skipped_file_count;
      continue;
    }
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(one.staged_file(), ec))) {
      return engine_failure("definition module staging completed without an output file");
    }
    // A failed move is an error of the merge, not a deferral. It leaves through
    // stage_check_commit, and the caller still removes the staging directories first.
    KELM_TRY_VOID(move_into_place(one.staged_file(), context.staging_root() / one.output->output_path.as_str()));
    book_output(context, records, one);
  }
  return std::nullopt;
}

// Stages, checks and commits; a deferral comes back as the pending one.
std::expected<std::optional<PendingDeferral>, MergeError> stage_check_commit(const UnitRunContext& context,
                                                                             UnitRunRecords& records,
                                                                             const MergePlanEntry& entry,
                                                                             ModuleAnalysis& analysis,
                                                                             std::vector<FallbackConflicts>& fallbacks,
                                                                             std::vector<fs::path>& directories) {
  const auto* module = std::get_if<MergeModuleTarget>(&entry.target.value);
  if (module == nullptr) {
    return engine_failure(fmt::format("definition module {} has no output namespace", entry.output_path().as_str()));
  }
  std::vector<StagedOutput> staged;
  auto pending = KELM_TRY(stage_outputs(context, records, *module, analysis, staged, fallbacks, directories));
  if (pending) return pending;
  // Checked before anything is moved, so an analysis with too few outcomes cannot leave part of
  // the module in place.
  if (staged.size() < module->outputs.size()) {
    return engine_failure("definition module analysis did not cover every output namespace");
  }
  // A single output cannot repeat a name across directories, so the parsing is saved.
  if (staged.size() >= 2) {
    if (auto reason = cross_directory_names(context, *module, staged)) {
      return PendingDeferral{std::move(*reason), DeferredUnitReason::UnsupportedInput, {}, {}};
    }
  }
  return commit_outputs(context, records, staged);
}


// Books the conflicts of outputs that were written with the playset's versions of their
// conflicting definitions: counted, warned about and listed like any open conflict, with the
// mod whose version each definition kept. Returns the review note.
std::string book_fallback_conflicts(const MergePlanEntry& entry, UnitRunRecords& records,
                                    std::vector<FallbackConflicts>& fallbacks) {
  auto& report = records.report;
  std::vector<std::string> notes;
  for (auto& [output_path, conflicts] : fallbacks) {
    const DeferredUnitReason reason =
        conflicts.kelm_failure ? DeferredUnitReason::EngineFailure : DeferredUnitReason::NeedsUserChoice;
    // The conditional yields a reference to one of the two counters, and the increment applies to
    // that one. It runs once per output, so two fallback outputs raise the counts by two in total.
    ++(conflicts.kelm_failure ? report.engine_failure_count : report.manual_conflict_count);
    report.handler_resolutions.insert(report.handler_resolutions.end(), conflicts.decisions.begin(),
                                      conflicts.decisions.end());
    // The text is built before the fallbacks are moved into the record, because the warning and
    // the review note both need it.
    const std::string kept = conflict_fallbacks_text(conflicts.fallbacks);
    report.warnings.push_back(fmt::format("{} for {}; wrote the playset's version of the conflicting definitions: {}",
                                          conflicts.message, output_path, kept));
    auto record = conflict_resolution_record(entry, conflicts.message, reason, std::move(conflicts.leaf_conflicts));
    // The record is built from the entry and then pointed at the single output that holds the
    // conflict. The views stay in `conflicts`, since the caller records them in the review later.
    record.path = output_path;
    record.fallbacks = std::move(conflicts.fallbacks);
    report.conflict_resolutions.push_back(std::move(record));
    notes.push_back(fmt::format("{}; the conflicting definitions keep the playset's version: {}", conflicts.message, kept));
  }
  return fmt::format("{}", fmt::join(notes, "; "));
}

}  // namespace

fs::path module_stage_directory(const fs::path& staging_root, model::game_path::GamePath output_path) {
  // Hashing turns a path with separators into one flat directory name, and the same output path
  // gives the same name each time.
  return staging_root / ".kelm" /
         fmt::format("module-stage-{}", platform::hash::blake3_hex(output_path.as_str()).substr(0, 16));
}

std::expected<ModuleUnitResult, MergeError> stage_definition_module(const UnitRunContext& context,
                                                                    UnitRunRecords& records,
                                                                    const MergePlanEntry& entry,
                                                                    ModuleAnalysis&& analysis) {
  const auto start = std::chrono::steady_clock::now();
  auto& report = records.report;
  // Analysis warnings and copy gaps are added before the checkpoint is taken, so they stay in the
  // report even when the module is deferred.
  report.warnings.insert(report.warnings.end(), analysis.warnings.begin(), analysis.warnings.end());
  std::ranges::move(analysis.copy_gaps, std::back_inserter(report.conflict_resolutions));
  const std::uint64_t deferrals_before = deferral_total(report);
  const ReportCheckpoint checkpoint = report_checkpoint(report);

  std::vector<fs::path> directories;
  std::vector<FallbackConflicts> fallbacks;
  auto pending = stage_check_commit(context, records, entry, analysis, fallbacks, directories);
  // Comes before the error check, so the staging directories are removed after a commit, a
  // deferral and a fatal error alike.
  remove_directories(directories);
  if (!pending) return std::unexpected(std::move(pending).error());

  ModuleUnitResult result;
  std::vector<std::string> committed;
  std::optional<review::ReviewDisposition> conflict_disposition;
  if (*pending) {
    // Must precede defer_definition_module, whose own warning would otherwise be rolled back
    // together with those from staging.
    rollback_report(checkpoint, report);
    PendingDeferral& deferral = **pending;
    // Deletes whatever stands at the output paths, so the playset files can only be copied after
    // it; in the reverse order it would remove them again.
    result = KELM_TRY(defer_definition_module(entry, context, records, deferral.reason, deferral.reason_class,
                                              std::move(deferral.detail)));
    // The module is not written, so the playset's own files stand in its place.
    const auto copies = KELM_TRY(copy_playset_files(context, records, entry));
    // Both calls come before the copies note is appended, so the record receives the bare deferral
    // reason.
    record_playset_copies(copies, result.text, result.reason_class, report);
    note_playset_copies_on_unit(copies, entry.output_path().as_str(), report);
    if (!copies.empty()) result.text += "; " + playset_copies_note(copies);
  } else if (!fallbacks.empty()) {
    result.text = book_fallback_conflicts(entry, records, fallbacks);
    // The unit counts as deferred by rules only if that holds for every fallback. With one output
    // deferred by a rule and another still undecided, the user has to choose.
    const bool by_rules = std::ranges::all_of(fallbacks, [](const auto& f) { return f.conflicts.deferred; });
    conflict_disposition = by_rules ? review::ReviewDisposition::Deferred : review::ReviewDisposition::NeedsUserChoice;
  } else {
    // Counts the planned outputs, including those skipped as equal to the base game, so it can
    // exceed the number of committed files.
    const std::size_t outputs = entry.target.output_paths().size();
    result.text = outputs == 1 ? std::string("merged the complete definition module safely")
                               : fmt::format("merged the complete definition module safely across {} directories",
                                             outputs);
  }

  // Takes the paths from the registry instead of the plan, so an output that was skipped and not
  // registered is not shown to the review as committed.
  for (const auto& path : entry.target.output_paths()) {
    if (records.outputs.written.contains(path.as_str())) committed.emplace_back(path.as_str());
  }
  // A deferral outranks fallback conflicts, which can exist as well when an earlier output was
  // staged with a fallback before a later one stopped the module.
  const auto disposition = result.deferred      ? disposition_of(result.reason_class)
                           : conflict_disposition ? *conflict_disposition
                                                  : review::ReviewDisposition::Safe;
  KELM_TRY_VOID(review::resolve_review_unit(records.review, entry, disposition, result.text, std::span(committed)));
  if (*pending && (**pending).views) {
    auto& [output_path, views] = *(**pending).views;
    KELM_TRY_VOID(review::record_unit_conflicts(records.review, entry, std::move(output_path), std::move(views)));
  }
  // Also runs after a deferral, so the views of outputs already staged with a fallback are
  // recorded even though those outputs were dropped.
  for (auto& [output_path, conflicts] : fallbacks)
    KELM_TRY_VOID(review::record_unit_conflicts(records.review, entry, output_path, std::move(conflicts.views)));
  const auto since_start = std::chrono::steady_clock::now() - start;
  // Adds the time already spent in analysis to the time spent here: 120 ms and 30 ms count as 150
  // ms.
  const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(analysis.elapsed + since_start);
  // A negative duration is raised to zero before the cast, since as an unsigned value it would
  // become huge; the running sum saturates instead of wrapping.
  report.definition_module_elapsed_ms =
      util::saturating_add(report.definition_module_elapsed_ms, static_cast<std::uint64_t>(std::max<std::int64_t>(0, elapsed_ms.count())));
  // Blocked means that nothing was committed and a deferral counter rose. A module written with
  // fallbacks raises a counter too, but its committed files keep it out of this count.
  if (committed.empty() && deferral_total(report) > deferrals_before) ++report.definition_module_blocked_count;
  return result;
}

// Gives up the module as a whole, including outputs that commit_outputs had already moved and
// booked. The returned result carries the reason and its class for the review.
std::expected<ModuleUnitResult, MergeError> defer_definition_module(const MergePlanEntry& entry,
                                                                    const UnitRunContext& context,
                                                                    UnitRunRecords& records, std::string reason,
                                                                    DeferredUnitReason reason_class,
                                                                    ModuleDeferral detail) {
  auto& report = records.report;
  for (const auto& path : entry.target.output_paths()) {
    const fs::path file = context.staging_root() / path.as_str();
    std::error_code ec;
    fs::remove(file, ec);
    // Not every output has to exist, since the deferral may come before any file was moved. A
    // missing file is accepted; another removal error ends the merge.
    if (ec && ec.value() != ENOENT) return std::unexpected(io_error(platform::fs::FsOp::Remove, file, ec));
    // A removed output is no longer committed, so the review and the registry must not list it.
    if (auto it = records.outputs.written.find(path.as_str()); it != records.outputs.written.end()) {
      records.outputs.written.erase(it);
    }
    if (auto it = records.outputs.generated.find(path.as_str()); it != records.outputs.generated.end()) {
      records.outputs.generated.erase(it);
    }
  }
  switch (reason_class) {
    case DeferredUnitReason::NeedsUserChoice: ++report.manual_conflict_count; break;
    case DeferredUnitReason::UnsupportedInput: ++report.unsupported_input_count; break;
    case DeferredUnitReason::EngineFailure: ++report.engine_failure_count; break;
    // An Information deferral raises no counter, but still gets the warning and the record below.
    case DeferredUnitReason::Information: break;
  }
  // The extra sentence about --force appears only when the option was set and no resolution rule
  // asked for the deferral; the flag changes the text alone, not the outcome.
  const bool forced = context.options.force && !detail.deferred_by_rules;
  report.warnings.push_back(fmt::format("{} for {}; skipped complete module output{}", reason,
                                        entry.output_path().as_str(),
                                        forced ? "; --force cannot commit a malformed complete module" : ""));
  report.conflict_resolutions.push_back(
      conflict_resolution_record(entry, reason, reason_class, std::move(detail.leaf_conflicts)));
  // The reason is moved only here, after the warning and the record have used it.
  return ModuleUnitResult{true, std::move(reason), reason_class};
}

review::ReviewDisposition disposition_of(DeferredUnitReason reason_class) {
  switch (reason_class) {
    case DeferredUnitReason::NeedsUserChoice: return review::ReviewDisposition::NeedsUserChoice;
    case DeferredUnitReason::UnsupportedInput: return review::ReviewDisposition::UnsupportedInput;
    // Information has no disposition of its own here and is shown to the review as an engine
    // failure.
    case DeferredUnitReason::EngineFailure:
    case DeferredUnitReason::Information: break;
  }
  return review::ReviewDisposition::EngineFailure;
}

}  // namespace kelm::merge::output::materialize
