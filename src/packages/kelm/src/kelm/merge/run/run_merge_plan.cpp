/*
 * Runs a finished merge plan against a resolved playset and leaves the merged mod, its descriptor
 * and its metadata in the staging root. run_merge_plan builds a PlaysetView from the inventory,
 * then hands UnitApplier's callbacks to the executor, which has units analysed on workers or the
 * calling thread and passes each analysis to apply. One MergeReport, one review ledger and one set
 * of outputs are shared by reference through UnitRunRecords, and the steps after the pool keep
 * changing them. Order matters throughout: semantic records are read before they are freed,
 * completion passes follow the last unit, and the status is settled before the report is written
 * and moved out.
 */
#include "kelm/merge/run/run_merge_plan.h"

#include "kelm/merge/planning/dag_join/playset_names.h"

#include <unistd.h>

#include <system_error>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm/check/rules/check_context.h"
#include "kelm/check/rules/dependency_misuse.h"
#include "kelm/check/rules/playset_rules.h"
#include "kelm/merge/address_patch/cache/caches.h"
#include "kelm/merge/output/materialize/copy_gap_records.h"
#include "kelm/merge/planning/dag_join/playset_names.h"
#include "kelm/merge/output/materialize/contributor_copy.h"
#include "kelm/merge/output/materialize/copies_ahead.h"
#include "kelm/merge/output/materialize/executor.h"
#include "kelm/merge/output/materialize/playset_fallback.h"
#include "kelm/merge/output/materialize/staging_root.h"
#include "kelm/merge/output/materialize/unit_strategy.h"
#include "kelm/merge/output/merged_descriptor.h"
#include "kelm/merge/resolution/questions.h"
#include "kelm/merge/review/review_lists.h"
#include "kelm/merge/run/completion_passes.h"
#include "kelm/merge/output/materialize/unloaded_definitions.h"
#include "kelm/merge/output/materialize/unresolved_call_fallback.h"
#include "kelm/merge/run/copy_through_flush.h"
#include "kelm/merge/run/memory_budget.h"
#include "kelm/merge/run/playset_records.h"
#include "kelm/merge/run/provenance_localisation.h"
#include "kelm/merge/run/run_cache_key.h"
#include "kelm/merge/run/source_repairs.h"
#include "kelm/merge/run/unit_budget.h"
#include "kelm/logging/timing/kernel_phase.h"
#include "kelm/merge/timing/timed_stage.h"
#include "kelm/merge/transform/transformation_output.h"
#include "kelm/model/drop_in_background.h"
#include "kelm/model/semantic/semantic_index.h"
#include "kelm/util/expected.h"

namespace kelm::merge::run {

// Yields true for each backend except AddressPatch. run_completion_passes combines it with
// request.force, so under AddressPatch a forced run still reports unreadable definitions without
// keeping them.
bool force_keeps_unreadable_definitions(model::merge::MergeBackendId backend) {
  return backend != model::merge::MergeBackendId::AddressPatch;
}

namespace {

using error::MergeError;
using model::merge::MergePlanEntry;
using model::merge::MergeReport;
namespace materialize = output::materialize;
namespace executor = output::materialize::executor;

// What the worker pool moves from a worker to the apply step.
struct AnalysedUnit final : executor::UnitAnalysis {
  // The wrapper lets the executor hold any analysis behind its own base class. Callbacks cast back
  // to AnalysedUnit with static_cast, so each analysis given to the executor has to be created as
  // this type.
  explicit AnalysedUnit(materialize::UnitAnalysis value) : value(std::move(value)) {}
  // Lets the executor learn an analysis's size without knowing its type.
  std::uint64_t held_bytes() const override { return materialize::held_bytes(value); }
  materialize::UnitAnalysis value;
};

// The playset as the run sees it once the graph is built.
struct PlaysetView {
  // Moved to the background at the very end of the run. Until then the analysis inputs and the
  // playset names are working from it.
  planning::dag::ModDag dag;
  // Both maps are looked up by mod id, as name_provenance_mods does with names.
  ModTexts versions;
  ModTexts names;
  review::ReviewLists lists;
  std::set<std::string> replaced;      // planned: where the run treats base files as hidden
  std::set<std::string> mod_replaced;  // the mods' own replace_path declarations
  std::optional<std::string> supported_version;  // what the merged descriptor declares
};

// A unit the analysis deferred without merging would be deferred again on the calling thread.
bool did_not_merge(const materialize::StructuralOutcome& outcome) {
  // Written as an exclusion: whatever is neither a merged output nor a deferral counts as not
  // merged, including a conflict or a panic. An alternative added to StructuralOutcome would count
  // as not merged by default.
  return !std::holds_alternative<materialize::MergedOutput>(outcome) &&
         !std::holds_alternative<materialize::UnitDeferred>(outcome);
}

// Unlike the structural overload this lists the failing alternatives, so an alternative added to
// ModuleOutcome counts as merged or settled until it is named here.
bool did_not_merge(const materialize::ModuleOutcome& outcome) {
  return std::holds_alternative<materialize::StructuralPanicked>(outcome) ||
         std::holds_alternative<materialize::StructuralFailed>(outcome) ||
         std::holds_alternative<materialize::UnitConflicts>(outcome);
}

// Decides whether a worker's result is thrown back for a second analysis on the calling thread. A
// module is judged as a whole: with outcomes {merged, conflicts} the second one makes the answer
// true and the entire module is analysed again. The result of panicked() also answers true in both
// its forms, so an exception on a worker gets a second try when request.reanalyse_on_caller is
// set.
bool needs_calling_thread(const materialize::UnitAnalysis& analysis) {
  // The outcome is looked at only when kind says the analysis ended in one; other kinds stay with
  // the worker's result.
  if (const auto* structural = std::get_if<materialize::StructuralAnalysis>(&analysis))
    return structural->kind == materialize::StructuralAnalysis::Kind::Outcome && did_not_merge(structural->outcome);
  if (const auto* module = std::get_if<materialize::ModuleAnalysis>(&analysis))
    return std::ranges::any_of(module->outcomes, [](const auto& o) { return did_not_merge(o); });
  return false;
}

// Counts grouped questions, not raw conflict views, because group_questions can put several views
// under one question. A module adds up its outputs: outcomes with 2 questions, a merged output and
// 1 question give 3.
std::size_t question_count(const materialize::UnitAnalysis& analysis) {
  std::size_t count = 0;
  // Generic so that it accepts both StructuralOutcome and ModuleOutcome; outcomes other than
  // UnitConflicts add nothing.
  const auto add = [&](const auto& outcome) {
    if (const auto* conflicts = std::get_if<materialize::UnitConflicts>(&outcome))
      count += resolution::questions::group_questions(conflicts->views).size();
  };
  if (const auto* structural = std::get_if<materialize::StructuralAnalysis>(&analysis)) add(structural->outcome);
  if (const auto* module = std::get_if<materialize::ModuleAnalysis>(&analysis))
    for (const auto& outcome : module->outcomes) add(outcome);
  return count;
}

// The user ended the merge from a conflict question: the run ends, nothing is applied.
bool aborted_by_user(const materialize::UnitAnalysis& analysis) {
  // The generic lambda picks the materialize overload that fits the outcome. One aborted output is
  // enough to abort a whole module, and a skipped analysis never aborts.
  const auto aborted = [](const auto& outcome) { return materialize::aborted_by_user(outcome); };
  if (const auto* structural = std::get_if<materialize::StructuralAnalysis>(&analysis))
    return structural->kind == materialize::StructuralAnalysis::Kind::Outcome && aborted(structural->outcome);
  if (const auto* module = std::get_if<materialize::ModuleAnalysis>(&analysis))
    return std::ranges::any_of(module->outcomes, aborted);
  return false;
}

// A failure inside the analysis defers its unit rather than ending the run.
materialize::UnitAnalysis panicked(const MergePlanEntry& entry) {
  // A module gets one outcome per output, so the list has to match the target's outputs in length.
  // With three outputs the result is {panicked, deferred, deferred}: the failure is recorded once,
  // and the others name it as their reason.
  if (const auto* module = std::get_if<model::merge::MergeModuleTarget>(&entry.target.value)) {
    materialize::ModuleAnalysis analysis;
    analysis.outcomes.emplace_back(materialize::StructuralPanicked{});
    for (std::size_t i = 1; i < module->outputs.size(); ++i)
      analysis.outcomes.emplace_back(materialize::UnitDeferred{
          "an earlier output of the module failed", model::merge::DeferredUnitReason::EngineFailure});
    return analysis;
  }
  return materialize::StructuralAnalysis{.kind = materialize::StructuralAnalysis::Kind::Outcome,
                                         .outcome = materialize::StructuralPanicked{}};
}

// Finishes a run whose plan carries messages: a Fatal report goes into the staging root and comes
// back as a normal outcome, not as an error. The plan must have at least one message, since
// front() is used when the input error is absent or has no text; run_merge_plan checks this before
// calling.
std::expected<RunOutcome, MergeError> fatal_plan(const RunPaths& paths, const RunInput& input,
                                                 const model::merge::MergePlanResult& plan,
                                                 MergeReport&& report) {
  // Status and reason are set before prepare_staging_root, which is given the report.
  report.status = model::merge::MergeReportStatus::Fatal;
  report.fatal_reason = input.error && !input.error->message.empty() ? input.error->message : plan.messages.front();
  KELM_TRY_VOID(output::prepare_staging_root(paths.staging_root, plan, report));
  // No unit was analysed, so the summary lists none rather than every unit as pending.
  auto empty = KELM_TRY(review::ReviewLedger::from_plan(model::merge::MergePlanResult{}));
  // The summary is built from the report before the return moves the report out.
  auto review = KELM_TRY(review::build_review_summary(std::move(empty), {}, report, {}, {}));
  return RunOutcome{std::move(review), std::move(report)};
}

void record_playset_findings(const input::resolve::InputInventory& inventory, const planning::dag::ModDag& dag,
                             const MergeRequest& request, MergeReport& report) {
  // The mods' records are copied into one index only when a declared dependency needs them as
  // evidence: for a playset of large mods the copy costs most of a second.
  model::semantic::SemanticIndex index;
  if (!game::eu4::analysis::rules::declared_dependencies(inventory.mods).empty()) {
    // The snapshots are copied, not moved from, because the inventory is const here and
    // release_mod_semantic_records still takes the parse issues out of them later. A mod without a
    // snapshot is passed over.
    for (const auto& snapshot : inventory.mod_snapshots) {
      if (!snapshot) continue;
      auto copy = snapshot->semantic_index;
      index.append(std::move(copy));
    }
  }
  const game::eu4::analysis::rules::CheckContext context{inventory.source_path, inventory.playset.mods,
                                                         inventory.mods, index};
  report.dep_misuse = timing::timed_stage("dependency_misuse_detection", [&] {
    return game::eu4::analysis::rules::detect_dependency_misuse(context);
  });
  // Without both a base identity and a game version there is nothing to compare against, so
  // report.version_mismatch is left untouched.
  if (inventory.base_identity_text && inventory.game_version)
    report.version_mismatch = game::eu4::analysis::rules::detect_version_mismatch(context, *inventory.game_version);
  apply_dependency_overrides(request.dep_overrides, dag, report);
  // Dropped last, after both rules that take the context built on this index have run.
  model::drop_in_background(std::move(index));
}


// A directory that already exists is not an error for create_directories, so running again into
// the same root succeeds. The error_code overload keeps a filesystem failure from throwing and
// lets it become a MergeError.
std::expected<void, MergeError> create_staging_root(const std::filesystem::path& root) {
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  if (!ec) return {};
  return std::unexpected(MergeError::from_fs(
      platform::fs::FsError{.op = platform::fs::FsOp::Create, .path = root, .code = ec.value()}));
}

// After the playset findings the merge reads nothing of the mods' semantic records but the parse
// issues of the files it copies. For a playset of large mods they are hundreds of megabytes
// (about 350 MB for vu-1.37-martyrdom) that the unit analysis would otherwise hold on top of its
// own, so the rest is freed, in parallel pieces, off the calling thread.
void release_mod_semantic_records(input::resolve::InputInventory& inventory) {
  // The parse issues are moved into a fresh index first, and that index then replaces the full one
  // in the snapshot. The snapshot therefore stays usable at once, while the old index is owned by
  // the background task alone. Anything else wanted from these records must be read before this
  // call.
  for (auto& snapshot : inventory.mod_snapshots) {
    if (!snapshot) continue;
    model::semantic::SemanticIndex kept;
    kept.parse_issues = std::move(snapshot->semantic_index.parse_issues);
    model::drop_in_background(std::exchange(snapshot->semantic_index, std::move(kept)),
                              [](model::semantic::SemanticIndex& index) { index.clear(); });
  }
}

// Gathers what the run needs to know about the mods, and fills the report with dependency findings
// on the way. The graph comes first because the warnings, findings, review lists and replaced
// directories are all derived from it.
PlaysetView view_playset(const input::resolve::InputInventory& inventory, const model::merge::MergePlanResult& plan,
                         const MergeRequest& request, MergeReport& report) {
  PlaysetView view;
  view.dag = timing::timed_stage("build_mod_dag", [&] { return planning::dag::build_mod_dag(inventory.mods); });
  warn_dependency_graph(view.dag, report);
  // Must run before build_review_lists below, which reads report.dep_overrides_applied; the
  // request's overrides are applied to the report inside this call.
  record_playset_findings(inventory, view.dag, request, report);
  view.versions = mod_versions(inventory.mods);
  view.names = mod_display_names(inventory.mods);
  std::vector<std::string> ids;
  for (const auto& mod : inventory.mods) ids.push_back(mod_id_of(mod));
  view.lists = review::build_review_lists(ids, view.names, view.dag, report.dep_overrides_applied,
                                          view.dag.diagnostics);
  // Two sets are kept because they serve different ends. This one follows the plan and goes to the
  // staging context and the copy-through flush; mod_replaced is the starting point for the
  // replace_path entries of the merged descriptor.
  view.replaced = replaced_directories(plan, inventory.mods, view.dag, request.ignore_replace_path);
  view.mod_replaced = mod_replaced_directories(inventory.mods, view.dag, request.ignore_replace_path);
  view.supported_version = output::merged_supported_version(inventory.mods, inventory.game_version);
  return view;
}

// The apply step's view of the run, and the records it changes; lives for the pool's run.
class UnitApplier {
 public:
  // The applier keeps references to its arguments, so the plan, transforms, inputs, context,
  // records and progress must outlive it. The size checks run here, before any unit is analysed.
  UnitApplier(const model::merge::MergePlanResult& plan, const TransformState& transforms,
              const UnitAnalyzer& analyzer, const UnitAnalysisInputs& inputs,
              const materialize::UnitRunContext& context, materialize::UnitRunRecords& records,
              ProgressState& progress)
      : plan_(plan), transforms_(transforms), analyzer_(analyzer), inputs_(inputs), context_(context),
        records_(records), progress_(progress), needs_(unit_needs()), over_budget_(over_budget_reasons()) {}

  // A unit is claimed when a withheld transformation covers it. light, held_back, analyse and
  // apply all rest on this same lookup, so they agree about a given unit as long as
  // transforms_.withheld does not change.
  bool claimed(std::size_t unit) const {
    return !claiming_transformations(plan_.paths[unit], transforms_.withheld).empty();
  }

  // A unit that is not merged for its size is refused on the calling thread at its turn: sent
  // to a worker, it would first wait for every unit in flight, as one past the budget does.
  bool light(std::size_t unit) const {
    // Light units run on the calling thread. A structural merge within budget that no withheld
    // transformation claims gives false and goes to a worker, as does such a localisation merge; a
    // plain copy gives true, and so does a structural merge with an over-budget reason.
    const auto strategy = plan_.paths[unit].strategy;
    return claimed(unit) || over_budget_[unit].has_value() ||
           (strategy != model::merge::MergePlanStrategy::StructuralMerge &&
            strategy != model::merge::MergePlanStrategy::LocalisationMerge);
  }

  std::string label(std::size_t unit) const { return unit_label(plan_.paths[unit], needs_[unit]); }

  // A transformation that claims the unit, or may take it back once every unit is applied.
  bool held_back(std::size_t unit) const {
    // Wider than claimed: it also covers units that a prepared transformation affects. CopiesAhead
    // uses it to leave those alone, since withhold_transformations may still change what stands at
    // their paths after the pool is done.
    return claimed(unit) || std::ranges::any_of(transforms_.transformations, [&](const auto& transformation) {
             return transform::transformation_affects(transformation, plan_.paths[unit]);
           });
  }

  // Called from workers as well as from the calling thread, so it changes no member. The cheap
  // refusals come first: a claimed unit, then one over budget, and only then the real merge.
  executor::AnalysisPtr analyse(std::size_t unit, bool on_worker) const {
    const auto& entry = plan_.paths[unit];
    // A placeholder that is never unpacked: apply repeats the claiming lookup and takes its
    // defer_claimed branch before it would touch the analysis.
    if (claimed(unit)) return std::make_unique<AnalysedUnit>(materialize::SkippedAnalysis{});
    if (const auto& reason = over_budget_[unit]) {
      write_stderr_text(fmt::format("[merge] {}\n", *reason));
      return std::make_unique<AnalysedUnit>(over_budget_analysis(entry, *reason));
    }
    // An exception derived from std::exception becomes a panicked analysis of the right shape for
    // the entry, which then goes through apply like any other result.
    try {
      return std::make_unique<AnalysedUnit>(analyzer_.analyse(entry, inputs_, on_worker));
    } catch (const std::exception&) {
      return std::make_unique<AnalysedUnit>(panicked(entry));
    }
  }

  // The run's later work that needs no unit, done while the calling thread waits for one: the
  // plan's JSON text first, then the copies of copied and overlaid winners.
  bool work_ahead(std::size_t turn) {
    // Each call does one step and returns, so that the waiting thread can look again for its unit.
    // The first call serialises the plan, the second sets up copies_ahead_, and later calls copy
    // pieces until copy_piece reports that it did nothing.
    if (!plan_text_) {
      plan_text_ = model::merge::merge_plan_json_text(plan_);
      return true;
    }
    if (!copies_ahead_) {
      // The lambda captures this, so the applier must stay at the same address once copies_ahead_
      // exists.
      copies_ahead_.emplace(context_, plan_.paths, [this](std::size_t unit) { return held_back(unit); });
      return true;
    }
    return copies_ahead_->copy_piece(turn, records_.outputs);
  }

  // The plan's JSON text, serialised now unless it was while the thread waited.
  const std::expected<std::string, std::string>& plan_text() {
    // The result is kept whether it is text or an error, so a failed serialisation is not tried
    // again. The reference returned points into the applier and is valid only while the applier
    // lives.
    if (!plan_text_) plan_text_ = model::merge::merge_plan_json_text(plan_);
    return *plan_text_;
  }

  // Applies one unit's analysis to the shared records. The progress tick comes only after success;
  // an error returns before it.
  std::expected<void, MergeError> apply(std::size_t unit, executor::AnalysisPtr analysis) {
    const auto& entry = plan_.paths[unit];
    const auto claiming = claiming_transformations(entry, transforms_.withheld);
    if (!claiming.empty()) {
      KELM_TRY_VOID(defer_claimed(entry, claiming));
    } else {
      // Relies on analyse having produced the object, which is the case for each analysis
      // run_units passes in.
      auto& analysed = static_cast<AnalysedUnit&>(*analysis);
      // Checked before apply_unit_strategy, so an aborted unit's outcome is never handed on to be
      // written; the cancelled error goes back to the executor instead.
      if (aborted_by_user(analysed.value)) return std::unexpected(MergeError::cancelled());
      KELM_TRY_VOID(materialize::apply_unit_strategy(context_, records_, entry, std::move(analysed.value)));
    }
    report_progress_tick(progress_);
    return {};
  }

 private:
  // What each structural unit's or module's merge needs, read from its files' sizes once: the
  // reason below and the unit's label in progress lines both read it.
  std::vector<executor::UnitMemory> unit_needs() const {
    // Sized to the whole plan so that a unit's index works here directly; entries that are neither
    // structural merges nor modules keep a default UnitMemory.
    std::vector<executor::UnitMemory> out(plan_.paths.size());
    for (std::size_t unit = 0; unit < out.size(); ++unit) {
      const auto& entry = plan_.paths[unit];
      if (entry.strategy == model::merge::MergePlanStrategy::StructuralMerge ||
          std::holds_alternative<model::merge::MergeModuleTarget>(entry.target.value))
        out[unit] = executor::unit_memory_need(inputs_.inventory.documents, entry.target);
    }
    return out;
  }

  // Why each structural unit too large for the budget is not merged, decided once: the executor
  // asks whether a unit runs on the calling thread every time it waits for it.
  std::vector<std::optional<std::string>> over_budget_reasons() const {
    // An empty slot means the unit is not refused for size. Only the StructuralMerge strategy is
    // tested, so a localisation merge is never refused here, and neither is a module planned under
    // another strategy, although its need was measured.
    std::vector<std::optional<std::string>> out(plan_.paths.size());
    for (std::size_t unit = 0; unit < out.size(); ++unit)
      if (plan_.paths[unit].strategy == model::merge::MergePlanStrategy::StructuralMerge)
        out[unit] = over_budget_reason(plan_.paths[unit], needs_[unit], inputs_.memory_budget);
    return out;
  }

  // A unit a withheld transformation claims is not analysed: the playset's own files stand at
  // its paths, as the mods ship them.
  std::expected<void, MergeError> defer_claimed(const MergePlanEntry& entry,
                                                const std::vector<const transform::PreparedTransformation*>& claiming) {
    auto& report = records_.report;
    // Original asks for the mods' files as they are. The list of copies that were made feeds both
    // the reason text and the record's fallbacks below.
    const auto copies = KELM_TRY(materialize::copy_playset_files(context_.inventory, context_.staging_root(),
                                                                 records_.outputs, report, entry,
                                                                 materialize::PlaysetCopyForm::Original));
    std::string reason = withheld_transformation_reason(claiming);
    // The note has to be added before the record is built and the review unit resolved, as both
    // take the finished reason.
    if (!copies.empty()) reason += "; " + materialize::playset_copies_note(copies);
    // Counted once per unit, however many files it has. A nonzero count makes settle_status report
    // PartialSuccess.
    ++report.manual_conflict_count;
    if (std::holds_alternative<model::merge::MergeModuleTarget>(entry.target.value))
      ++report.definition_module_blocked_count;
    auto record = materialize::conflict_resolution_record(entry, reason,
                                                          model::merge::DeferredUnitReason::NeedsUserChoice, {});
    for (const auto& copy : copies) record.fallbacks.push_back({std::string(), copy.mod_id});
    report.conflict_resolutions.push_back(std::move(record));
    return review::resolve_review_unit(records_.review, entry, review::ReviewDisposition::NeedsUserChoice, reason,
                                       std::nullopt);
  }

  const model::merge::MergePlanResult& plan_;
  const TransformState& transforms_;
  const UnitAnalyzer& analyzer_;
  const UnitAnalysisInputs& inputs_;
  const materialize::UnitRunContext& context_;
  materialize::UnitRunRecords& records_;
  ProgressState& progress_;
  const std::vector<executor::UnitMemory> needs_;
  const std::vector<std::optional<std::string>> over_budget_;
  std::optional<materialize::CopiesAhead> copies_ahead_;
  std::optional<std::expected<std::string, std::string>> plan_text_;
};

// Ties the executor's callbacks to the applier. The lambdas capture by reference, which holds
// because execute_units is called before this function returns and the callbacks are not kept here
// afterwards.
std::expected<void, MergeError> run_units(UnitApplier& applier, const MergeRequest& request,
                                          const model::merge::MergePlanResult& plan, const UnitAnalyzer& analyzer,
                                          const UnitAnalysisInputs& inputs, std::uint64_t budget) {
  executor::ExecutorConfig config;
  // A request for zero workers is raised to one.
  config.workers = std::max<std::size_t>(1, request.workers);
  config.unit_count = plan.paths.size();
  config.memory_budget_bytes = budget;
  config.estimate_memory = [&](std::size_t unit) { return analyzer.memory_estimate(plan.paths[unit], inputs); };
  config.runs_on_caller = [&](std::size_t unit) { return applier.light(unit); };
  config.unit_name = [&](std::size_t unit) { return applier.label(unit); };
  config.error_line = [](std::string_view line) { write_stderr_text(fmt::format("{}\n", line)); };

  executor::UnitOperations operations;
  operations.analyse_on_worker = [&](std::size_t unit) { return applier.analyse(unit, true); };
  operations.analyse_on_caller = [&](std::size_t unit) { return applier.analyse(unit, false); };
  // Without request.reanalyse_on_caller a worker's result stands, even a conflict or a panic.
  operations.needs_caller = [&](const executor::UnitAnalysis& analysis) {
    return request.reanalyse_on_caller && needs_calling_thread(static_cast<const AnalysedUnit&>(analysis).value);
  };
  operations.apply = [&](std::size_t unit, executor::AnalysisPtr analysis) {
    return applier.apply(unit, std::move(analysis));
  };
  operations.while_waiting = [&](std::size_t turn) { return applier.work_ahead(turn); };
  // Without a handler there is nobody to ask, so the question callbacks stay unset and nothing is
  // counted.
  if (request.handler != nullptr) {
    operations.questions = [](const executor::UnitAnalysis& analysis) {
      return question_count(static_cast<const AnalysedUnit&>(analysis).value);
    };
    operations.before_asking = [&](std::size_t later, bool complete) { request.handler->set_questions_ahead(later, complete); };
  }
  return executor::execute_units(config, request.cancel, operations);
}

// What the later steps need from the passes: the pruning result for the list of output files, and
// the module namespaces for the descriptor's replaced folders.
struct PassesResult {
  PruneResult pruning;
  PathSet namespaces;
};

// Runs once, after all units are applied. The order carries data: transformations are settled and
// unreadable definitions reported first, then queued copies are flushed and pruned, and only then
// are the review ledger and the report's outputs brought in line with what remains.
std::expected<PassesResult, MergeError> run_completion_passes(const MergeRequest& request,
                                                              const input::resolve::InputInventory& inventory,
                                                              const model::merge::MergePlanResult& plan,
                                                              const TransformState& transforms,
                                                              const std::filesystem::path& staging_root,
                                                              const std::set<std::string>& replaced,
                                                              const planning::dag_join::PlaysetNames& names,
                                                              materialize::UnitRunRecords& records) {
  // The binding goes by position, so these three names follow the order of the fields in
  // UnitRunRecords; they refer to the run's own objects, not to copies.
  auto& [report, ledger, outputs] = records;
  warn_unclaimed_withheld(transforms.withheld, plan, report);
  KELM_TRY_VOID(withhold_transformations(transforms.transformations, plan, staging_root, inventory, outputs, ledger,
                                         report));
  // Both conditions are needed: force alone does not keep these definitions under AddressPatch.
  const bool keep_unreadable = request.force && force_keeps_unreadable_definitions(request.backend);
  KELM_TRY_VOID(report_unreadable_definitions(inventory, plan.paths, keep_unreadable, staging_root, outputs, ledger,
                                              report));
  PassesResult result;
  FlushSink sink;
  sink.copy = [&](const MergePlanEntry& entry) -> std::expected<bool, MergeError> {
    // A file already copied while the calling thread waited is not copied twice. The bool stored
    // for its output path is returned as if the copy had just been made, so the flush handles both
    // cases alike.
    if (const auto ahead = outputs.copied_ahead.find(entry.output_path().as_str()); ahead != outputs.copied_ahead.end())
      return ahead->second;
    return output::copy_contributor_file(inventory, entry, staging_root);
  };
  result.pruning = KELM_TRY(flush_copy_through(inventory, staging_root, outputs.copy_through_queue,
                                               {inventory, replaced}, report, std::move(sink)));
  // The ledger is built from the plan and would still show pruned files as outputs without this
  // step.
  KELM_TRY_VOID(review::apply_pruned_outputs(ledger, result.pruning.removed));
  KELM_TRY_VOID(record_source_repairs(plan.paths, inventory, staging_root, ledger, report));
  result.namespaces = complete_report_outputs(plan, outputs, result.pruning, report);
  const auto versions = mod_versions(inventory.mods);
  materialize::record_unbased_shared_paths(inventory, plan, versions, report);
  materialize::record_unloaded_copy_gaps(inventory, plan, request.resolutions, &names, versions, report);
  return result;
}

// Rebuilds the id-to-name table for the mods that appear in the provenance. A mod behind fifty
// definitions is entered once, as emplace leaves an existing key alone, and an id without a
// display name is left out.
void name_provenance_mods(const ModTexts& names, MergeReport& report) {
  report.provenance_mod_names.clear();
  for (const auto& [path, definitions] : report.definition_provenance) {
    for (const auto& [definition, sources] : definitions) {
      for (const auto& mod_id : sources) {
        if (const auto name = names.find(mod_id); name != names.end())
          report.provenance_mod_names.emplace(name->first, name->second);
      }
    }
  }
}

// The kernel figures are differences from the sample taken at the start, and the cache figures
// count from the reset made just before the units ran, so both describe this run's work.
void print_materialize_done(timing::Clock::time_point start, const timing::KernelCounterSample& kernels,
                            const MergeReport& report) {
  write_progress_text(fmt::format("[merge] materialize: kernels {}\n",
                                  timing::format_kernel_cpu_ms(timing::sample_kernel_counters(), kernels)),
                      logging::ProgressDetail::Detail);
  timing::record_stage("materialize", start);
  const address_patch::cache::CacheCounters caches = address_patch::cache::read_cache_counters();
  write_progress_text(fmt::format(
      "[merge] materialize: done elapsed_ms={} generated={} copied={} overlay={} definition_modules={} "
      "definition_modules_generated={} definition_modules_blocked={} definition_module_elapsed_ms={} "
      "base_passthrough_skipped={} noop_skipped={} cross_file_noop_skipped={} per_entry_noop_skipped={} "
      "mod_diff_cache_hits={} mod_diff_cache_misses={} dag_base_cache_hits={} dag_base_cache_misses={}\n",
      timing::duration_ms(timing::Clock::now() - start), report.generated_file_count, report.copied_file_count,
      report.overlay_file_count, report.definition_module_count, report.definition_module_generated_count,
      report.definition_module_blocked_count, report.definition_module_elapsed_ms,
      report.base_passthrough_skipped_file_count, report.noop_skipped_file_count,
      report.cross_file_noop_skipped_file_count, report.per_entry_noop_skipped_count, caches.mod_diff_hits,
      caches.mod_diff_misses, caches.dag_base_hits, caches.dag_base_misses),
                      logging::ProgressDetail::Stage);
}

// Any open conflict, unsupported input or engine failure gives PartialSuccess; 2 conflicts and 1
// unsupported input make 3 open items. The overflow test covers a sum that wraps: with 64-bit
// counters, 2^64 - 1 plus 1 gives 0, which is less than the first count and so is not taken for
// Ready.
void settle_status(MergeReport& report) {
  const std::uint64_t open = report.manual_conflict_count + report.unsupported_input_count;
  const bool overflow = open < report.manual_conflict_count;
  report.status = overflow || open != 0 || report.engine_failure_count != 0
                      ? model::merge::MergeReportStatus::PartialSuccess
                      : model::merge::MergeReportStatus::Ready;
}

}  // namespace

// The entry point for a plan. It returns an outcome for a completed or fatal plan and an error
// when the input or a step fails. The inventory behind input is changed on the way: most of its
// semantic records are gone afterwards.
std::expected<RunOutcome, MergeError> run_merge_plan(const RunPaths& paths, const MergeRequest& request,
                                                     const RunInput& input, const model::merge::MergePlanResult& plan,
                                                     const TransformState& transforms, const UnitAnalyzer& analyzer,
                                                     ProgressSink progress_sink) {
  auto ledger = KELM_TRY(review::ReviewLedger::from_plan(plan));
  MergeReport report;
  count_plan_entries(plan, report);
  // Plan messages are handled before the input error, so an input failure that also left a message
  // in the plan yields a Fatal report. With no message, the same failure is returned as an error
  // below.
  if (!plan.messages.empty()) return fatal_plan(paths, input, plan, std::move(report));
  if ((request.handler == nullptr || (request.handler->capability() & 1u) != 0) &&
      request.scope == model::merge::MergeReportScope::RetainedPathEvaluation)
    KELM_TRY_VOID(check_retained_paths(plan, request.retained_paths));
  defer_unsupported_entries(plan, report);
  if (input.error || input.inventory == nullptr) {
    // A missing inventory without an error of its own is given a general input error, so that the
    // caller still gets a path and a message.
    const auto error = input.error.value_or(input::resolve::InputResolveError::io(paths.source_playset, "no input"));
    return std::unexpected(MergeError::input_resolve(error.path, error.message));
  }
  auto& inventory = *input.inventory;

  warn_case_only_collisions(inventory.documents, report);
  PlaysetView playset = view_playset(inventory, plan, request, report);
  // Has to come before the next call, which leaves only parse issues in the mods' records. The
  // definitions taken here are used near the end, by the pass over unresolved calls.
  const materialize::ModDefinitions mod_definitions = materialize::take_mod_definitions(inventory);
  release_mod_semantic_records(inventory);
  KELM_TRY_VOID(create_staging_root(paths.staging_root));

  // The start of the cache key. Without a base identity it is "eu4 unknown"; with conflict rules
  // resolution_cache_key makes that "eu4 unknown resolutions:" and the digest, and
  // transform_identity_key then adds the transformations. Changing any of these layers changes
  // which cached results match.
  const std::string base_label = inventory.base_identity_text.value_or(fmt::format("{} unknown", "eu4"));
  // The default policy honours the mods' replace_path entries; the request can switch them all
  // off. The same flag went into both replaced sets in view_playset, so names and folders follow
  // one rule.
  planning::dag::ReplacePathPolicy replace_policy;
  if (request.ignore_replace_path) replace_policy.rule = planning::dag::ReplacePathPolicy::IgnoreAll{};
  const planning::dag_join::PlaysetNames playset_names(inventory, playset.dag, std::move(replace_policy));
  const UnitAnalysisInputs inputs{
      inventory, request,
      transform::transform_identity_key(transforms.transformations,
                                        resolution_cache_key(base_label, request.resolutions)),
      report.dep_overrides_applied, playset.versions, playset.names, playset.dag, playset.replaced,
      transforms.transformations, request.memory_budget_bytes.value_or(merge_memory_budget()), &playset_names};

  const auto start = timing::Clock::now();
  const auto kernels = timing::sample_kernel_counters();
  // The address-patch backend's cache counters count this run's units only.
  address_patch::cache::reset_cache_counters();
  // Read back from inputs so that the executor and the over-budget check use the same figure. The
  // shift by 20 turns bytes into MiB for the log: 4294967296 becomes 4096.
  const std::uint64_t budget = inputs.memory_budget;
  write_progress_text(fmt::format("[merge] materialize: start (total_paths={} workers={} memory_budget_mib={})\n",
                                  plan.paths.size(), request.workers, budget >> 20),
                      logging::ProgressDetail::Detail);
  ProgressState progress{.total = plan.paths.size(),
                         .stderr_is_terminal = ::isatty(STDERR_FILENO) == 1,
                         .last_print = ProgressClock::now(),
                         .observer = progress_sink.observer,
                         .observer_start = progress_sink.started};

  materialize::MaterializedOutputs outputs;
  // Binds the local report, ledger and outputs, so what the units change is visible in these
  // variables. They can therefore be moved out only after the last step that goes through records.
  materialize::UnitRunRecords records{report, ledger, outputs};
  const materialize::UnitRunContext context{
      inventory,
      {paths.staging_root, paths.prior_output_root, playset.replaced},
      request.resolutions,
      request.frozen_payloads,
      transforms.transformations,
      {.game_base = request.game_base,
       .include_base = request.include_base,
       .force = request.force,
       .provenance = request.provenance,
       .handler_capability = request.handler != nullptr ? request.handler->capability() : 1u,
       .scope = request.scope,
       .retained_paths = request.retained_paths}};
  UnitApplier applier(plan, transforms, analyzer, inputs, context, records, progress);
  KELM_TRY_VOID(run_units(applier, request, plan, analyzer, inputs, budget));
  // The counting line was shown only where detail is.
  finish_progress_line(progress.stderr_is_terminal && logging::progress_shown(logging::ProgressDetail::Detail));

  const auto passes = KELM_TRY(run_completion_passes(request, inventory, plan, transforms, paths.staging_root,
                                                     playset.replaced, playset_names, records));
  // A module namespace is replaced only where its module was written: a replace_path without
  // the content that replaces the folder would leave the game with nothing there.
  std::set<std::string> replaced = playset.mod_replaced;
  // The set starts from the mods' own declarations and gains the namespaces the passes returned.
  // The pass over unresolved calls and the descriptor both receive this same set, so they agree on
  // which base folders are hidden.
  replaced.insert(passes.namespaces.begin(), passes.namespaces.end());
  KELM_TRY_VOID(timing::timed_stage("unresolved_calls", [&] {
    return materialize::keep_playset_versions_of_unresolved_calls(
        context, records, plan, mod_definitions,
        {.replaced = replaced,
         .indent = request.emit.indent ? std::string_view(*request.emit.indent) : std::string_view("\t"),
         .drop_unread_decimals = request.emit.drop_unread_decimals.value_or(true),
         .mod_versions = playset.versions});
  }));
  // Runs after the pass over unresolved calls, which still works on the same records, so that the
  // names match the final provenance.
  name_provenance_mods(playset.names, report);
  if (request.provenance) {
    // The paths written are registered as generated outputs before the report is printed and
    // saved, so both include them.
    for (const auto& path : KELM_TRY(
             write_provenance_localisation(paths.staging_root, outputs.tooltips, output_files(outputs, passes.pruning))))
      materialize::register_generated_output(path, outputs, report);
  }
  print_materialize_done(start, kernels, report);
  // Must follow each step that can raise a conflict or failure count and precede the metadata,
  // which saves the status along with the report.
  settle_status(report);

  KELM_TRY_VOID(output::write_merged_descriptor(plan.playset_name, playset.supported_version, replaced,
                                                paths.staging_root / "descriptor.mod"));
  // Usually the plan's text is ready from the wait for units; if the calling thread never had to
  // wait, it is serialised here.
  KELM_TRY_VOID(timing::timed_stage("write_merge_metadata", [&] {
    return output::write_merge_metadata_files(paths.staging_root, applier.plan_text(), report);
  }));
  // Takes the ledger and the review lists for good but only reads the report, which the return
  // then moves out.
  auto review = KELM_TRY(timing::timed_stage("finish_review", [&] {
    return review::build_review_summary(std::move(ledger), playset.names, report, std::move(playset.lists.mods),
                                        std::move(playset.lists.dependencies));
  }));
  // Nothing reads the graph after this point, so freeing it need not delay the return.
  model::drop_in_background(std::move(playset.dag));
  return RunOutcome{std::move(review), std::move(report)};
}

}  // namespace kelm::merge::run
