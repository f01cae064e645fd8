/*
 * Chooses how one planned unit is analysed and turns whatever comes back into a result value.
 * Strategies without a merge are skipped, localisation files are merged directly, and structural
 * units pass a base check before going to the backend as a single file or as the outputs of a
 * definition module. Both structural routes build their request through the same helper from the
 * shared run context. The adapter at the end rebuilds that context for each call from the run's
 * inputs, and passes the conflict handler on only off the worker threads.
 */
#include "kelm/merge/analyze/unit_analysis_step.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/logging/progress.h"
#include "kelm/merge/output/localisation_merge.h"
#include "kelm/merge/output/materialize/copy_gap_records.h"
#include "kelm/merge/output/materialize/executor_memory.h"
#include "kelm/merge/output/materialize/structural_eligibility.h"
#include "kelm/merge/planning/dag_join/path_inputs.h"
#include "kelm/merge/run/run_progress.h"
#include "kelm/merge/run/unit_budget.h"
#include "kelm/merge/transform/transformation_output.h"
#include "kelm/merge/analyze/backend_outcome.h"
#include "kelm/merge/analyze/definition_module_inputs.h"

namespace kelm::model::merge {
namespace {

namespace backend = kelm::merge::backend;
namespace content = game::eu4::content;
namespace dag = kelm::merge::planning::dag;
namespace materialize = kelm::merge::output::materialize;
using input::resolve::InventoryContributor;
using kelm::merge::planning::dag_join::UnitContributor;

// Either flag makes a contributor a base; such records are not counted as live mods below.
bool is_base(const InventoryContributor& record) { return record.is_base_game || record.is_merge_base; }

// Null means that the inventory has no entry for the path, which callers tell apart from an entry
// with an empty list. The pointer borrows from the inventory.
const std::vector<InventoryContributor>* contributors_of(const UnitContext& context, game_path::GamePath path) {
  const auto found = context.inventory.documents.find(std::string(path.as_str()));
  return found == context.inventory.documents.end() ? nullptr : &found->second;
}

// Passes the contributors on in inventory order with their precedence. Text holds the merged bytes
// on success and the message otherwise; losses are carried over in each of the three outcomes.
materialize::LocalisationAnalysis merge_localisation(game_path::GamePath path,
                                                     const std::vector<InventoryContributor>* records) {
  using Kind = materialize::LocalisationAnalysis::Kind;
  if (records == nullptr) return {.kind = Kind::ContributorsUnavailable};
  std::vector<kelm::merge::output::LocalisationContributor> contributors;
  for (const auto& record : *records)
    contributors.push_back({record.contributor, record.root, path.to_owned(), record.precedence});
  auto merged = kelm::merge::output::merge_localisation_files(path.as_str(), contributors);
  switch (merged.kind) {
    case kelm::merge::output::LocalisationMergeResult::Kind::Merged:
      return {.kind = Kind::Merged, .text = std::move(merged.bytes), .losses = std::move(merged.losses)};
    case kelm::merge::output::LocalisationMergeResult::Kind::LanguageMismatch:
      return {.kind = Kind::LanguageMismatch, .text = std::move(merged.message), .losses = std::move(merged.losses)};
    // Leaves the switch for the return below, which also covers a kind outside the three cases, so
    // the function returns on each path.
    case kelm::merge::output::LocalisationMergeResult::Kind::Failure:
      break;
  }
  return {.kind = Kind::Failure, .text = std::move(merged.message), .losses = std::move(merged.losses)};
}

// Below a directory that the merged descriptor replaces, the game loads no base-game file.
bool base_hidden(const UnitContext& context, std::string_view path) {
  return std::ranges::any_of(context.replaced_directories, [&](const std::string& directory) {
    // The slash test keeps the match on whole directory names: "common/ideas" hides
    // "common/ideas/a.txt", but neither "common/ideas_extra/a.txt" nor "common/ideas" itself. The
    // size test comes first because it makes the index valid.
    return path.size() > directory.size() && path.starts_with(directory) && path[directory.size()] == '/';
  });
}

dag::DependencyOverrides override_pairs(std::span<const project::AppliedDepOverride> overrides) {
  dag::DependencyOverrides pairs;
  for (const auto& applied : overrides) pairs.emplace_back(applied.mod_id, applied.dep_id);
  return pairs;
}

// The run's dropped dependency edges as the backends read them.
struct RequestParts {
  // Converts the overrides once, before the request is built. Both callers keep this object as a
  // local until the backend has returned, so the request may refer to its list.
  explicit RequestParts(std::span<const project::AppliedDepOverride> overrides) {
    for (const auto& applied : overrides) ignored.push_back({applied.mod_id, applied.dep_id, std::nullopt});
  }
  std::vector<project::DepOverride> ignored;
};

// Fills the fields that file units and module outputs have in common; the callers differ in input,
// family, transform and base code. The path serves both as the unit's name and as the key for the
// hidden-base test, so it must be the output path relative to the game root, in the form the
// replaced directories use.
backend::BackendUnitRequest unit_request(const UnitContext& context, const RequestParts& parts, std::string path,
                                         backend::BackendUnitInput input,
                                         const content::ContentFamilyDescriptor& family,
                                         std::shared_ptr<const kelm::merge::transform::EntityTransform> transform,
                                         int base_code, const HandlerPart& handler) {
  return backend::BackendUnitRequest{
      .unit_path = path,
      .input = input,
      .family = family,
      .mod_dag = {context.mod_dag, context.replace_policy, context.dep_overrides},
      .ignored_dependency_pairs = parts.ignored,
      .resolutions = context.resolutions,
      .mod_versions = context.mod_versions,
      .mod_names = context.mod_names,
      .emit_options = context.emit,
      .ast_store = context.inventory.semantic_snapshot_inputs,
      .transform = std::move(transform),
      .gui_scroll_merge = context.gui_scroll_merge,
      .provenance = context.provenance,
      .base_requirement = static_cast<kelm::merge::structured::tree_kernel::VanillaBaseRequirement>(base_code),
      .base_hidden = base_hidden(context, path),
      .handler = handler.handler,
      .project_path = handler.project_path,
      .playset_names = context.playset_names,
  };
}

// Merges one ordinary file. The early returns are ordered: a missing base is reported before the
// number of mods is looked at, so a lone mod without a required base yields NoVerifiedBase and not
// SoleModContributor.
materialize::StructuralAnalysis structural_file(const UnitContext& context, const MergePlanEntry& unit,
                                                const std::vector<InventoryContributor>* records,
                                                const content::ContentFamilyDescriptor* family, int base_code,
                                                const HandlerPart& handler) {
  using Kind = materialize::StructuralAnalysis::Kind;
  if (records == nullptr || records->empty()) return {.kind = Kind::NoVerifiedBase};
  // Base code 0 demands a real base-game record; a record flagged only as merge base does not
  // satisfy it. With another code the merge goes on without one.
  if (base_code == 0 && std::ranges::none_of(*records, [](const auto& r) { return r.is_base_game; }))
    return {.kind = Kind::NoVerifiedBase};
  // Counts mods only: the base game plus one mod gives 1 and ends here, the base game plus two
  // mods gives 2 and goes on. A path without a family or a merge key source ends with the same
  // kind, whatever the count.
  const auto live = std::ranges::count_if(*records, [](const auto& r) { return !is_base(r); });
  if (live <= 1 || family == nullptr || !family->merge_key_source) return {.kind = Kind::SoleModContributor};

  std::vector<UnitContributor> contributors;
  for (const auto& record : *records)
    contributors.push_back({.file = input::resolve::contributor_file(record),
                            .mod_root = record.root,
                            .precedence = record.precedence,
                            .is_base = is_base(record)});
  // Must outlive the analyze call below, as must the contributors list that the request's input is
  // built from.
  const RequestParts parts(context.dep_overrides);
  const auto path = unit.output_path();
  auto request = unit_request(context, parts, std::string(path.as_str()), backend::FileUnitInput{contributors},
                              *family, kelm::merge::transform::find_transform_for_path(context.transformations, path),
                              base_code, handler);
  return {.kind = Kind::Outcome, .outcome = structural_outcome(context.backend.analyze(request), context.provenance)};
}

// The first matching transformation wins, so the order of the list decides when several apply.
// Entries without an entity transform are passed over, and null means that nothing applies.
std::shared_ptr<const kelm::merge::transform::EntityTransform> module_transform(const UnitContext& context,
                                                                                 game_path::GamePath path) {
  for (const auto& transformation : context.transformations)
    if (transformation.entity_transform && transformation.entity_transform->applies_to(path))
      return transformation.entity_transform;
  return nullptr;
}

// Handles one output file of a module. A missing family, a missing merge key or failed inputs
// return a deferral for this output alone, so the caller can go on with the next. Warnings and
// copy gaps are appended to the shared analysis, while the outcome is returned for the caller to
// store.
materialize::ModuleOutcome module_output(const UnitContext& context, const MergePlanEntry& unit,
                                         const MergeModuleOutput& output, const ModuleRunData& run, int base_code,
                                         const HandlerPart& handler, materialize::ModuleAnalysis& analysis) {
  const auto path = output.output_path.as_str();
  // One line a file: detail, shown with -v.
  if (logging::progress_shown(logging::ProgressDetail::Detail)) {
    // The estimate is taken from the whole unit's target, so each output of a module shows the
    // same note.
    const auto memory = materialize::executor::unit_memory_need(context.inventory.documents, unit.target);
    kelm::merge::run::write_stderr_text(
        fmt::format("[merge] definition module: start {}{}\n", path, kelm::merge::run::largest_source_note(memory)));
  }
  const auto* family = content::families::eu4().family_for_path(output.output_path);
  if (family == nullptr)
    return materialize::UnitDeferred{fmt::format("missing content-family descriptor for {}", path),
                                       DeferredUnitReason::UnsupportedInput};
  if (!family->merge_key_source)
    return materialize::UnitDeferred{fmt::format("missing merge-key policy for {}", path),
                                       DeferredUnitReason::UnsupportedInput};
  // A named local, because the loader's arguments are built from it and it has to live through
  // that call.
  const auto overrides = override_pairs(context.dep_overrides);
  auto inputs = load_definition_module_inputs(
      unit, output, run, *family,
      {context.replace_policy, overrides, context.backend.codes().code_b, &context.resolutions});
  // Only a load failure is put down to the engine; other load errors count as unsupported input.
  // The message is moved out while the kind is only read, so the two uses of the error do not
  // disturb each other.
  if (!inputs)
    return materialize::UnitDeferred{
        std::move(inputs.error().message), inputs.error().kind == ModuleLoadError::Kind::LoadFailure
                                               ? DeferredUnitReason::EngineFailure
                                               : DeferredUnitReason::UnsupportedInput};
  // Recorded before the backend runs, so the warnings and gaps are kept even when the merge itself
  // ends in a failure or a deferral.
  for (const auto& warning : inputs->warnings) analysis.warnings.push_back(fmt::format("{}: {}", path, warning));
  for (const ModuleCopyGap& gap : inputs->copy_gaps)
    analysis.copy_gaps.push_back(materialize::copy_gap_record(path, gap.mod_id, inputs->module.dag.precedence_of(gap.mod_id),
                                                              gap.path, gap.loaded_mod, gap.mending,
                                                              context.mod_versions));
  // A module whose folder the base game has no file in merges the mods over nothing: its base is
  // known to be absent, not missing.
  const int module_base_code = base_code == 0 && !inputs->module.vanilla ? 1 : base_code;
  const RequestParts parts(context.dep_overrides);
  auto request = unit_request(context, parts, std::string(path), backend::DefinitionModuleUnitInput{&inputs->module, &inputs->definition_files},
                              *family, module_transform(context, output.output_path), module_base_code, handler);
  // Times the backend call and the conversion of its result, not the loading of the inputs. The
  // steady clock keeps the figure unaffected by changes to the system time.
  const auto started = std::chrono::steady_clock::now();
  auto outcome = module_outcome(context.backend.analyze(request), context.provenance);
  if (logging::progress_shown(logging::ProgressDetail::Detail)) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    kelm::merge::run::write_stderr_text(
        fmt::format("[merge] definition module: done {} elapsed_ms={}\n", path, elapsed.count()));
  }
  return outcome;
}

}  // namespace

// Localisation units leave before the family lookup and the base check, since they need neither.
// For structural units the base code is worked out once and then shared by the eligibility test
// and by each output of a module.
materialize::UnitAnalysis analyze_unit(const UnitContext& context, const MergePlanEntry& unit,
                                       const HandlerPart& handler) {
  if (unit.strategy != MergePlanStrategy::StructuralMerge && unit.strategy != MergePlanStrategy::LocalisationMerge)
    return materialize::SkippedAnalysis{};
  const auto path = unit.output_path();
  const auto* records = contributors_of(context, path);
  if (unit.strategy == MergePlanStrategy::LocalisationMerge) return merge_localisation(path, records);

  const auto* family = content::families::eu4().family_for_path(path);
  const int base_code = materialize::structural_base_code(context.game_base, context.inventory, path, family, records);
  // The eligibility test is consulted only for a backend whose code_a is 1; with another value the
  // unit goes on without it. The test is told merely whether the base code is nonzero, while the
  // later steps receive the code itself.
  if (context.backend.codes().code_a == 1 &&
      !materialize::structural_merge_eligibility(unit, records, base_code != 0))
    return materialize::SkippedAnalysis{};

  // A target that is not a module is treated as a single file.
  const auto* module = std::get_if<MergeModuleTarget>(&unit.target.value);
  if (module == nullptr) return structural_file(context, unit, records, family, base_code, handler);

  const auto started = std::chrono::steady_clock::now();
  // Groups references for the loader; it is built once because it is the same for each output.
  const ModuleRunData run{context.inventory.documents, context.inventory.semantic_snapshot_inputs,
                          context.inventory.mods,      context.mod_dag,
                          context.inventory.game_version, context.game_base};
  materialize::ModuleAnalysis analysis;
  // Outcomes follow the order of the outputs. After an early stop there are fewer outcomes than
  // outputs, so a reader must not assume that the two lists have equal length.
  for (const auto& output : module->outputs) {
    analysis.outcomes.push_back(module_output(context, unit, output, run, base_code, handler, analysis));
    // The user ended the merge at a question: the module's other outputs are not asked about.
    if (materialize::aborted_by_user(analysis.outcomes.back())) break;
  }
  // Covers loading and merging of the outputs handled, also when the loop stopped early.
  analysis.elapsed = std::chrono::steady_clock::now() - started;
  return analysis;
}

// The lambda holds a reference to the backend, not a copy, so the returned analyzer is usable only
// while the backend exists.
kelm::merge::run::UnitAnalyzer backend_unit_analyzer(const kelm::merge::backend::MergeBackend& backend) {
  kelm::merge::run::UnitAnalyzer analyzer;
  analyzer.analyse = [&backend](const MergePlanEntry& entry, const kelm::merge::run::UnitAnalysisInputs& inputs,
                                bool on_worker) {
    const auto& request = inputs.request;
    // The context refers to this local policy, which is sound because the context does not leave
    // the call.
    dag::ReplacePathPolicy replace_policy;
    if (request.ignore_replace_path) replace_policy.rule = dag::ReplacePathPolicy::IgnoreAll{};
    // Initialised by position, so the order must match the fields of UnitContext. The three
    // neighbouring booleans, game_base, gui_scroll_merge and provenance, would still compile if
    // two were swapped.
    const UnitContext context{backend,
                              inputs.inventory,
                              inputs.mod_dag,
                              replace_policy,
                              inputs.dropped_dependencies,
                              request.resolutions,
                              inputs.mod_versions,
                              inputs.mod_names,
                              request.emit,
                              inputs.transformations,
                              inputs.replaced_directories,
                              request.game_base,
                              request.gui_scroll_merge,
                              request.provenance,
                              inputs.playset_names};
    // On a worker both parts stay empty, so no question can reach the user from there and no path
    // for saving an answer is passed.
    const HandlerPart handler = on_worker ? HandlerPart{} : HandlerPart{request.handler, request.resolution_persist_path};
    return analyze_unit(context, entry, handler);
  };
  // Needs only the documents and the target, so it can be asked for without analysing the unit.
  analyzer.memory_estimate = [](const MergePlanEntry& entry, const kelm::merge::run::UnitAnalysisInputs& inputs) {
    return materialize::executor::estimate_unit_memory(inputs.inventory.documents, entry.target);
  };
  return analyzer;
}

}  // namespace kelm::model::merge
