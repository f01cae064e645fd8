/*
 * Runs one merge analysis from input to a result that can be committed, writing into a directory
 * of its own and leaving the output folder's files alone. Control passes in order through
 * resolving the input, planning, running the units, checking the result, writing the report and
 * freezing the files. Input that cannot be resolved does not return at once: its error travels on
 * into the plan and the run. Most other failures return where they occur, and cancellation is
 * polled between the stages. The public entry points at the end differ in the backend and hooks
 * they pass on.
 */
#include "kelm/merge/analyze/analyze_merge.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "kelm/check/run_checks.h"
#include "kelm/input/resolve/build_input_inventory.h"
#include "kelm/input/resolve/input_views.h"
#include "kelm/input/resolve/resolve_input.h"
#include "kelm/logging/progress.h"
#include "kelm/merge/analyze/analysis_guards.h"
#include "kelm/merge/analyze/analysis_hooks.h"
#include "kelm/merge/analyze/analysis_project.h"
#include "kelm/merge/analyze/digests_ahead.h"
#include "kelm/merge/analyze/merge_report_writer.h"
#include "kelm/merge/analyze/output_overlap.h"
#include "kelm/merge/analyze/transform_stage.h"
#include "kelm/merge/backend/address_patch/address_patch_backend.h"
#include "kelm/merge/backend/gumtree_pcs_nway_backend.h"
#include "kelm/merge/output/materialize/output_transaction.h"
#include "kelm/merge/plan/merge_plan_builder.h"
#include "kelm/merge/review/modding_words.h"
#include "kelm/merge/review/unit_tally.h"
#include "kelm/merge/run/run_cache_key.h"
#include "kelm/merge/run/run_merge_plan.h"
#include "kelm/merge/run/run_progress.h"
#include "kelm/merge/timing/timed_stage.h"
#include "kelm/merge/transform/transformation_output.h"
#include "kelm/model/drop_in_background.h"
#include "kelm/merge/analyze/unit_analysis_step.h"
#include "kelm/platform/allocator/release_free_memory.h"
#include "kelm/util/expected.h"
#include "kelm/util/scope_exit.h"

namespace kelm::merge::analyze {
namespace {

using error::MergeError;
using input::resolve::InputInventory;
using input::resolve::InputResolveError;
using input::resolve::ResolvedInput;
using model::merge::MergeBackendId;
using model::merge::MergeReport;
using model::merge::MergeReportStatus;
using Clock = std::chrono::steady_clock;

std::uint64_t ms_since(Clock::time_point start) {
  return timing::duration_ms(Clock::now() - start);
}

// Text below the shown detail level is dropped before the line break is added, so callers pass
// text without one.
void line(std::string text, logging::ProgressDetail level = logging::ProgressDetail::Detail) {
  if (!logging::progress_shown(level)) return;
  text.push_back('\n');
  run::write_stderr_text(text);
}

// The run body's per-unit events, handed on as the analysis phase's progress.
class RunProgressForwarder final : public run::ProgressObserver {
 public:
  explicit RunProgressForwarder(analyze::ProgressObserver& observer) : observer_(observer) {}
  // The phase and stage travel as plain codes and are cast straight to the enums here, so the
  // run's codes must keep the same numeric values as MergePhase and MergePhaseState.
  void update(const run::ProgressEvent& event) override {
    observer_.update({static_cast<MergePhase>(event.phase_code), static_cast<MergePhaseState>(event.stage_code),
                      event.applied, event.total, event.elapsed});
  }

 private:
  analyze::ProgressObserver& observer_;
};

// Phases, checks and injected failures of one analysis.
class Steps {
 public:
  // The clock starts at construction, so every elapsed time sent from here counts from the start
  // of the analysis, not of the phase. The observer, token and hooks are held by reference and
  // must outlive this object.
  Steps(analyze::ProgressObserver& observer, const CancellationToken& token, const AnalysisHooks& hooks)
      : started_(Clock::now()), observer_(observer), token_(token), hooks_(hooks) {}

  Clock::time_point started() const { return started_; }
  void begin(MergePhase phase, std::optional<std::uint64_t> total = std::nullopt) {
    observer_.update({phase, MergePhaseState::Started, 0, total, Clock::now() - started_});
  }
  // The count is sent both as the amount done and as the total, so a phase begun without a total
  // still closes as complete, for example 12 of 12.
  void finish(MergePhase phase, std::uint64_t count) {
    observer_.update({phase, MergePhaseState::Finished, count, count, Clock::now() - started_});
  }
  std::expected<void, MergeError> check() const {
    if (token_.is_cancelled()) return std::unexpected(MergeError::cancelled());
    return {};
  }
  // Without the hook this succeeds at once, so outside of injected failures the calls to it change
  // nothing.
  std::expected<void, MergeError> after(std::string_view step) const {
    if (hooks_.fail_after)
      if (auto failure = hooks_.fail_after(step)) return std::unexpected(std::move(*failure));
    return {};
  }

 private:
  Clock::time_point started_;
  analyze::ProgressObserver& observer_;
  const CancellationToken& token_;
  const AnalysisHooks& hooks_;
};

std::string resolve_error_kind(const InputResolveError& error) {
  return error.kind == input::resolve::InputResolveErrorKind::PlaylistFormat ? "PlaylistFormat" : "Io";
}

void print_resolved(std::uint64_t elapsed, const ResolvedInput& resolved) {
  const auto versioned = std::ranges::count_if(resolved.workshop_snapshot_keys, [](const auto& k) { return k.has_value(); });
  line(fmt::format("[merge] build_input_inventory: done elapsed_ms={} mods={} versioned_mods={}", elapsed,
                   resolved.mods.size(), versioned));
}

void print_inventory(std::uint64_t elapsed, const InputInventory& inventory) {
  std::size_t hits = 0;
  std::size_t misses = 0;
  for (const auto& snapshot : inventory.mod_snapshots) {
    // A mod without a snapshot counts as neither hit nor miss, so the two numbers may add up to
    // less than the number of mods.
    if (!snapshot) continue;
    ++(snapshot->from_disk_cache ? hits : misses);
  }
  line(fmt::format("[merge] resolve_input: done elapsed_ms={} mods={} files={} requested_paths={} effective_paths={} "
                   "mod_snapshot_cache_hits={} mod_snapshot_cache_misses={}",
                   elapsed, inventory.mods.size(), inventory.documents.size(),
                   inventory.retained_semantic_paths ? inventory.retained_semantic_paths->size() : 0,
                   inventory.retained_document_paths ? inventory.retained_document_paths->size() : 0, hits, misses));
}

// No base snapshot is a normal result and gives an empty identity. A snapshot without a game
// version, a failed lookup or a changed installed file is an error, because the commit could not
// then be tied to the base that was analysed.
std::expected<std::optional<BaseIdentity>, MergeError> base_identity_of(const ResolvedInput& resolved,
                                                                       const AnalysisHooks& hooks) {
  if (!resolved.base_snapshot) return std::nullopt;
  if (!resolved.game_version)
    return std::unexpected(
        MergeError::input_resolve(resolved.source_path, "base snapshot identity is missing its game version"));
  // The commit locks and re-validates the installed file itself, so it needs the file's identity.
  namespace snapshot = game::eu4::base::snapshot;
  auto installed = hooks.installed_snapshot
                       ? hooks.installed_snapshot("eu4", *resolved.game_version)
                       : snapshot::installed_base_snapshot_identity("eu4", *resolved.game_version);
  if (!installed) return std::unexpected(MergeError::input_resolve(resolved.source_path, std::move(installed.error())));
  // The installed file is looked up again after the input was resolved, so a file replaced or
  // removed in between shows up as a different digest or as none.
  if (!*installed || (*installed)->sha256 != resolved.base_snapshot->snapshot_sha256)
    return std::unexpected(MergeError::input_resolve(
        resolved.source_path, fmt::format("installed base snapshot for eu4 {} changed during analysis",
                                          *resolved.game_version)));
  return BaseIdentity{"eu4", *resolved.game_version, resolved.source_path.string(), std::move(**installed)};
}

// Mods without a root add nothing. The list feeds the overlap check, which keeps the output away
// from the folders being read.
std::vector<std::filesystem::path> input_roots_of(const ResolvedInput& resolved) {
  std::vector<std::filesystem::path> roots;
  for (const auto& mod : resolved.mods)
    if (mod.root) roots.push_back(*mod.root);
  if (resolved.game_root) roots.push_back(*resolved.game_root);
  return roots;
}

model::merge::MergeExecutionAttestation execution_entry(MergeBackendId backend, bool include_game_base,
                                                        const std::optional<BaseIdentity>& base) {
  using Mode = model::merge::MergeReportBaseSnapshot::Mode;
  // Base turned off gives Disabled, base wanted but not found gives Unavailable, and a found base
  // gives Resolved with its digest written as "sha256:" followed by the hash. The report can thus
  // tell a choice from a lack.
  model::merge::MergeExecutionAttestation execution;
  execution.backend = backend;
  if (!include_game_base)
    execution.base_snapshot.mode = Mode::Disabled;
  else if (!base)
    execution.base_snapshot.mode = Mode::Unavailable;
  else
    execution.base_snapshot = {Mode::Resolved, fmt::format("sha256:{}", base->snapshot.sha256)};
  return execution;
}

// What killed runs left beside the output: their analysis directories, and their staging
// directories when no live run holds the output's lock.
void sweep_stale_siblings(const std::filesystem::path& out, const std::filesystem::path& parent) {
  // Analysis directories are swept by parent folder, staging directories by the output they belong
  // to. The line is printed only when at least one was removed.
  const std::size_t analyses = sweep_stale_analysis_directories(parent);
  const std::size_t stagings = output::materialize::sweep_stale_staging(out);
  if (analyses + stagings > 0)
    line(fmt::format("[merge] removed {} stale analysis and {} stale staging directories left by killed runs in {}",
                     analyses, stagings, parent.string()),
         logging::ProgressDetail::Stage);
}

// "." for an output without parent; the system's temporary directory when the parent is missing
// or refuses the directory.
std::expected<AnalysisDirectory, MergeError> make_analysis_directory(const std::filesystem::path& out,
                                                                     const AnalysisHooks& hooks) {
  std::filesystem::path parent = out.has_parent_path() ? out.parent_path() : std::filesystem::path(".");
  if (parent.empty()) parent = ".";
  std::error_code ec;
  if (std::filesystem::is_directory(parent, ec)) {
    sweep_stale_siblings(out, parent);
    // Made absolute so that the directory's path, which later stages and the commit use, does not
    // depend on the working directory.
    if (parent.is_relative()) parent = std::filesystem::absolute(parent, ec).lexically_normal();
    // A failed creation is not reported here; control falls through to the temporary directory.
    if (!ec)
      if (auto made = AnalysisDirectory::create_in(parent)) return made;
  }
  // The directory test above may have left an error in `ec`. When the hook supplies the temporary
  // directory nothing else resets it, and the test below would take the old error for a failure to
  // find that directory.
  ec.clear();
  std::filesystem::path temporary = hooks.temporary_directory;
  if (temporary.empty()) temporary = std::filesystem::temp_directory_path(ec);
  if (ec)
    return std::unexpected(MergeError::from_io(
        platform::fs::IoError::other(fmt::format("no temporary directory: {}", ec.message()))));
  // No staging sweep is made here, as staging directories lie beside the output.
  sweep_stale_analysis_directories(temporary);
  return AnalysisDirectory::create_in(temporary);
}

// A missing output, a plain file at that path and a failed test all count as no prior output.
std::optional<std::filesystem::path> prior_output_of(const std::filesystem::path& out) {
  std::error_code ec;
  if (std::filesystem::is_directory(out, ec)) return out;
  return std::nullopt;
}

// Builds the request for the check over the analysis directory. The input is resolved once more as
// a summary, from the same request and base data, to learn the game's path. A base identity
// already expected by the caller wins over the one this analysis found.
std::expected<ValidationRequest, MergeError> validation_config(const input::request::InputRequest& request,
                                                               const kelm::input::BaseGameData& base_data,
                                                               std::optional<std::string> resolved_base_identity,
                                                               const std::filesystem::path& directory,
                                                               bool include_game_base) {
  auto summary = timing::timed_stage("validation_config",
                                     [&] { return input::resolve::resolve_input_summary(request, base_data); });
  if (!summary) return std::unexpected(MergeError::input_resolve(summary.error().path, summary.error().message));
  ValidationRequest validation{request.config, request.base_snapshot_lease, request.expected_base_identity, directory,
                               include_game_base};
  // The validation playset is a launcher file beside the output, so a game path that came from
  // the project file would be lost without this.
  if (summary->game_root) validation.settings.game_path["eu4"] = *summary->game_root;
  // The check must read the very snapshot the analysis read. The inventory's identity text is a
  // label ("eu4 {version} base=..."), not the digest form the check compares against.
  if (!validation.expected_base_identity) validation.expected_base_identity = std::move(resolved_base_identity);
  return validation;
}

// One verdict for the report, the review and the exit status: ready exactly when every unit
// merged or was left as the user chose, as the closing line counts them. Information records and
// the decisions of the materialiser or the pruning do not make a merge partial.
MergeReportStatus final_status(const MergeReport& report, const review::ReviewSummary& review) {
  // Fatal and Blocked are kept as they are; the tally decides between the other two and so can
  // turn a PartialSuccess from the run into Ready, or the reverse.
  if (report.status == MergeReportStatus::Fatal || report.status == MergeReportStatus::Blocked) return report.status;
  return review::tally_units(review, report).all_merged() ? MergeReportStatus::Ready
                                                          : MergeReportStatus::PartialSuccess;
}

// The check's fatal errors count here and not in the report's status: a report that is Ready with
// two fatal validation errors gives Blocked. Hence this must run after the validation counts are
// in the report.
ReviewStatus review_status_of(const MergeReport& report) {
  if (report.validation.fatal_errors != 0 || report.status == MergeReportStatus::Blocked ||
      report.status == MergeReportStatus::Fatal)
    return ReviewStatus::Blocked;
  return report.status == MergeReportStatus::PartialSuccess ? ReviewStatus::CommittableWithDeferrals
                                                             : ReviewStatus::ReadyToCommit;
}

// Copies each record's path and action as they stand; the guard later picks out the ones that keep
// a file.
std::vector<FileDecision> file_decisions(const MergeReport& report) {
  std::vector<FileDecision> decisions;
  for (const auto& record : report.handler_resolutions) decisions.push_back({record.path, record.action});
  return decisions;
}

// `key_text` names the run's base and rules for the address-patch backend's on-disk caches.
std::unique_ptr<backend::MergeBackend> select_backend(MergeBackendId backend, std::string key_text) {
  if (backend == MergeBackendId::AddressPatch)
    return std::make_unique<backend::address_patch::AddressPatchBackend>(std::move(key_text));
  // This backend takes no key, so `key_text` is dropped here.
  return std::make_unique<backend::GumtreePcsNwayBackend>();
}

// Moves the rules and the frozen bytes out of `project`, so everything that reads them, such as
// the rule warnings, the plan and the cache key, must come before this call. The handler is passed
// as a bare pointer still owned by `options`, which must therefore outlive the run.
run::MergeRequest run_request(MergeOptions& options, AnalysisProject& project, MergeBackendId backend,
                              const CancellationToken& token) {
  run::MergeRequest merge;
  merge.dep_overrides = options.dep_overrides;
  merge.resolutions = std::move(project.resolutions);
  merge.frozen_payloads = std::move(project.frozen_sources);
  merge.handler = options.conflict_handler.get();
  merge.resolution_persist_path = options.resolution_persist_path;
  merge.cancel = token;
  // A worker count of zero becomes one, so the run has at least one worker.
  merge.workers = std::max<std::size_t>(1, options.workers);
  merge.backend = backend;
  merge.game_base = options.use_game_base;
  merge.include_base = options.include_base;
  merge.gui_scroll_merge = options.gui_scroll_merge;
  merge.force = options.force;
  merge.ignore_replace_path = options.ignore_replace_path;
  merge.provenance = options.provenance;
  // Set exactly when there is a conflict handler.
  merge.reanalyse_on_caller = options.conflict_handler != nullptr;
  merge.emit = project.emit;
  return merge;
}

}  // namespace

std::expected<AnalyzedMerge, MergeError> analyze_merge_with_hooks(input::request::InputRequest request,
                                                                  MergeOptions options, MergeBackendId backend,
                                                                  ProgressObserver& observer,
                                                                  const CancellationToken& token,
                                                                  const AnalysisHooks& hooks) {
  Steps steps(observer, token, hooks);
  KELM_TRY_VOID(steps.check());
  // Refused before any work: the output must never hold the project or playset file.
  std::vector<std::filesystem::path> read_inputs = read_inputs_of(request.source.path(), options.project_path);
  // The file that resolutions are saved to joins the inputs, so an output that would overlap it is
  // refused as well.
  if (options.resolution_persist_path) read_inputs.push_back(*options.resolution_persist_path);
  KELM_TRY_VOID(check_output_overlap(options.output_dir, read_inputs));
  const auto& base_data = hooks.base_data ? *hooks.base_data : kelm::input::default_base_game_data();
  const bool include_game_base = options.use_game_base;

  steps.begin(MergePhase::ResolveInput);
  auto resolve_start = Clock::now();
  // After resolving, exactly one of these two is set. Later steps test `resolved`, then
  // `inventory`, to learn whether there is input to work on.
  std::optional<ResolvedInput> resolved;
  std::optional<InputResolveError> input_error;
  if (auto first = input::resolve::resolve_input(request, include_game_base, nullptr, base_data)) {
    print_resolved(ms_since(resolve_start), *first);
    resolved = std::move(*first);
  } else {
    input_error = std::move(first.error());
  }

  AnalyzedMerge merge;
  merge.output = options.output_dir;
  std::optional<std::string> resolved_base_identity;
  if (resolved) {
    // Taken while `resolved` is still whole, as are the guard and the roots below: building the
    // inventory moves it away.
    merge.base_identity = KELM_TRY(base_identity_of(*resolved, hooks));
    if (resolved->base_snapshot)
      resolved_base_identity = input::resolve::base_snapshot_identity_text(*resolved->base_snapshot);
    if (resolved->product_input_manifest)
      merge.commit_guard = CommitGuard{request, resolved->product_input_manifest->attestation()};
    merge.input_roots = input_roots_of(*resolved);
  }
  // The read inputs are added even when resolving failed, so the second overlap check has them in
  // any case.
  merge.input_roots.insert(merge.input_roots.end(), read_inputs.begin(), read_inputs.end());
  const auto execution = execution_entry(backend, include_game_base, merge.base_identity);
  // Loaded even when the input failed to resolve, so a broken project file ends the analysis here
  // and hides the input error.
  auto project = KELM_TRY(load_analysis_project(request.source.path(), options.project_path));
  steps.finish(MergePhase::ResolveInput, resolved ? resolved->mods.size() : 0);
  KELM_TRY_VOID(steps.check());

  steps.begin(MergePhase::PlanMerge);
  resolve_start = Clock::now();
  std::optional<InputInventory> inventory;
  // Must be read before the inventory takes `resolved`. Unresolved input counts as having no
  // filters.
  const bool no_user_filters = !resolved || resolved->file_filter.pattern_count() == 0;
  if (resolved) {
    if (auto built = input::resolve::build_input_inventory(std::move(*resolved), base_data)) {
      inventory = std::move(*built);
      print_inventory(ms_since(resolve_start), *inventory);
    } else {
      input_error = std::move(built.error());
    }
    // The optional still holds a moved-from value at this point; clearing it keeps later code from
    // reading it.
    resolved.reset();
  }
  if (input_error)
    line(fmt::format("[merge] resolve_input: error elapsed_ms={} kind={} message={}", ms_since(resolve_start),
                     resolve_error_kind(*input_error), input_error->message),
         logging::ProgressDetail::Stage);

  transform::PreparedTransforms transforms;
  // The address-patch backend skips this stage, so its transforms stay empty and the calls below
  // work on an empty set.
  if (inventory && backend != MergeBackendId::AddressPatch)
    transforms = KELM_TRY(run_transform_stage(*inventory, project, options, no_user_filters));

  model::merge::MergePlanResult plan;
  if (inventory) {
    plan = plan::build_merge_plan_stage(*inventory, project.resolutions, include_game_base);
  } else {
    // With no inventory, `input_error` is set by one of the two failed steps above, so it can be
    // read here without a test.
    push_plan_message(plan, input_error->message);
  }
  // Needs the finished plan, and must come before the split, which sorts out the transforms the
  // run will apply.
  plan_transformations(transforms, plan);
  const TransformSplit in_run = split_withheld(transforms.transforms);
  // Without an inventory the plan lists no real files, and each rule would seem to match nothing,
  // so the warnings are left out.
  const auto rule_warnings = inventory ? unmatched_rule_warnings(project.resolutions, plan) : std::vector<std::string>{};
  for (const auto& warning : rule_warnings) line(fmt::format("[merge] warning: {}", warning));
  steps.finish(MergePhase::PlanMerge, plan.paths.size());
  KELM_TRY_VOID(steps.check());

  // Settled once, before the run; the run's paths and the guard both use this answer, so they
  // agree on whether an output existed.
  const auto prior_output = prior_output_of(options.output_dir);
  // The first check knew just the files named by the request. This one adds the mod and game
  // folders, and comes before the analysis directory is made, so a refused output leaves no
  // directory behind.
  KELM_TRY_VOID(check_output_overlap(options.output_dir, merge.input_roots));
  auto directory = KELM_TRY(make_analysis_directory(options.output_dir, hooks));
  // A cancelled analysis leaves at once: by then the directory may hold the whole merged output,
  // whose unlinking a process of its own takes over.
  const util::ScopeExit discard_when_cancelled([&] {
    if (token.is_cancelled()) directory.remove_in_background();
  });
  KELM_TRY_VOID(steps.after("analysis_directory"));
  KELM_TRY_VOID(steps.check());
  steps.begin(MergePhase::AnalyzeUnits, plan.paths.size());

  std::optional<ValidationRequest> validation;
  if (inventory) {
    validation = KELM_TRY(validation_config(request, base_data, resolved_base_identity, directory.path(), include_game_base));
    // The token is copied into the callback, so the check can ask for a stop without a reference
    // to this function's parameter.
    validation->stop_requested = [token] { return token.is_cancelled(); };
  }

  // The backend object must stay alive for as long as the analyzer built from it is used. Its key
  // joins the base identity, the rules and the transforms, so a change in one of them leads to
  // different cache entries; without an identity the text "eu4 unknown" stands in.
  const auto selected = select_backend(
      backend, transform::transform_identity_key(
                   transforms.transforms,
                   run::resolution_cache_key(inventory && inventory->base_identity_text ? *inventory->base_identity_text
                                                                                         : std::string("eu4 unknown"),
                                             project.resolutions)));
  auto run_merge = run_request(options, project, backend, token);
  const run::RunPaths paths{directory.path(), options.output_dir, prior_output, request.source.path()};
  // Holds a pointer into `inventory`, not a copy, so the inventory may be let go only after the
  // run has returned.
  const run::RunInput run_input{inventory ? &*inventory : nullptr, input_error};
  const auto analyzer =
      hooks.unit_analyzer ? hooks.unit_analyzer(backend) : model::merge::backend_unit_analyzer(*selected);
  RunProgressForwarder forwarder(observer);
  auto outcome = KELM_TRY(run::run_merge_plan(paths, run_merge, run_input, plan,
                                              in_run.state(), analyzer,
                                              {&forwarder, steps.started()}));
  // Freeing a large inventory takes time, so it is handed to the background and the check need not
  // wait for it at this line. The reset then clears the emptied optional.
  if (inventory) model::drop_in_background(std::move(*inventory));
  inventory.reset();
  KELM_TRY_VOID(steps.after("run"));
  steps.finish(MergePhase::AnalyzeUnits, plan.paths.size());
  KELM_TRY_VOID(steps.check());

  auto& report = outcome.report;
  // Added after the run because the run creates the report, yet before the report is written, so
  // the warnings reach the file too.
  report.warnings.insert(report.warnings.end(), rule_warnings.begin(), rule_warnings.end());
  report.playset_fingerprint = transform::transform_identity_digest(
      transforms.transforms,
      options.playset_fingerprint ? std::optional<std::string_view>(*options.playset_fingerprint) : std::nullopt);
  report.execution = execution;
  if (merge.commit_guard) report.input = merge.commit_guard->attestation;

  std::optional<DigestsAhead> digests_ahead;
  // A Fatal or Blocked run skips the check and the early reading of digests; the report is still
  // written and the files still frozen.
  if (report.status == MergeReportStatus::Ready || report.status == MergeReportStatus::PartialSuccess) {
    // The files are read while the check runs; the freeze then reads only what changed.
    digests_ahead.emplace(directory.path());
    steps.begin(MergePhase::ValidateOutput, report.generated_file_count);
    if (!validation)
      return std::unexpected(MergeError::validation(std::nullopt, "output validation requires a resolved input"));
    // The counts go into the report; the fatal errors' texts are kept for the review.
    const CheckRunner run_check = [&](const input::request::InputRequest& check_request, check::CheckOptions check_options) {
      // A runner from the hooks replaces the check pipeline, but its fatal errors are gathered in
      // the same way.
      auto result = hooks.run_check ? hooks.run_check(check_request, check_options)
                                    : check::run_checks_with_options(check_request, check_options);
      merge.fatal_errors.insert(merge.fatal_errors.end(), result.fatal_errors.begin(), result.fatal_errors.end());
      return result;
    };
    // The check needs about as much memory as the analysis did: the analysis's working state,
    // still being freed on release threads, goes back to the system first instead of lying in
    // the allocator's caches under the check's.
    model::wait_for_background_releases();
    platform::release_free_memory();
    // The result is stored in the report before the status and the review status are worked out,
    // since the latter reads its fatal errors.
    report.validation = KELM_TRY(validate_output(*validation, run_check));
    KELM_TRY_VOID(steps.after("validate_output"));
    steps.finish(MergePhase::ValidateOutput, report.generated_file_count);
  }
  KELM_TRY_VOID(steps.check());

  // Renames are taken from the transforms in force in this run; withheld ones add none.
  for (const auto& transformation : in_run.in_force)
    report.renames.insert(report.renames.end(), transformation.renames.begin(), transformation.renames.end());
  // The verdict is settled before the texts are reworded and before the report is written, so the
  // file carries the final status.
  report.status = final_status(report, outcome.review);
  review::put_in_modding_words(report);
  review::put_in_modding_words(outcome.review);
  // Written before the freeze, so that the fingerprint covers the report along with the merged
  // files. A write to the directory after the freeze would no longer match it.
  KELM_TRY_VOID(write_merge_report(directory.path(), report));
  KELM_TRY_VOID(steps.after("write_merge_report"));
  // Without a prior output no decision can keep one of its files.
  merge.prior_output_guard = KELM_TRY(
      guard_prior_output(options.output_dir, prior_output ? file_decisions(report) : std::vector<FileDecision>{}));

  // Started after the check, whose own small writes would otherwise wait on this flush.
  if (options.commit_may_follow) merge.early_flush = std::make_shared<const EarlyFlush>(directory.path());
  steps.begin(MergePhase::FreezeArtifacts);
  // Waits for the early reading to end, as the freeze uses its digests. When the check was skipped
  // there are none, the pointer is null and the files are read now. The directory moves into the
  // artifacts here, so later code must not use the local one.
  merge.artifacts = KELM_TRY(freeze_artifacts(std::move(directory), digests_ahead ? &digests_ahead->wait() : nullptr));
  steps.finish(MergePhase::FreezeArtifacts, merge.artifacts.fingerprint.file_count);

  merge.review_status = review_status_of(report);
  // A merge with deferrals can be committed but is not marked ready: CommittableWithDeferrals
  // gives false here.
  merge.ready_to_commit = merge.review_status == ReviewStatus::ReadyToCommit;
  // The run's own fatal reason joins the texts gathered from the check, so the review has them in
  // one list.
  if (report.status == MergeReportStatus::Fatal && report.fatal_reason) merge.fatal_errors.push_back(*report.fatal_reason);
  // The summary and the validation counts are copied out while `report` is whole; the next steps
  // move it and the rest of the working state into the result.
  merge.summary = output::materialize::summarize_report(report);
  merge.validation = report.validation;
  merge.report = std::move(report);
  merge.review = std::move(outcome.review);
  merge.plan = std::move(plan);
  merge.transformations = std::move(transforms.transforms);
  merge.reviewed_sources = std::move(transforms.source_bindings);
  return merge;
}

std::expected<AnalyzedMerge, MergeError> analyze_merge(input::request::InputRequest request, MergeOptions options,
                                                       ProgressObserver& observer, const CancellationToken& token) {
  // Callers that name no backend get GumtreePcsNway.
  return analyze_merge_with_progress(std::move(request), std::move(options), MergeBackendId::GumtreePcsNway, observer,
                                     token);
}

std::expected<AnalyzedMerge, MergeError> analyze_merge_with_progress(input::request::InputRequest request,
                                                                     MergeOptions options, MergeBackendId backend,
                                                                     ProgressObserver& observer,
                                                                     const CancellationToken& token) {
  // Empty hooks select the installed data, the real check, the backend's own analyzer and the
  // system's temporary directory, with no injected failure.
  return analyze_merge_with_hooks(std::move(request), std::move(options), backend, observer, token, {});
}

}  // namespace kelm::merge::analyze
