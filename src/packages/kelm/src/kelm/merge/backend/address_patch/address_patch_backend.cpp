/*
 * Merges one unit by applying the mods' patches along the dependency graph, and ends as an error,
 * as a description of the conflicts still open, or as emitted text with its report data. A UnitRun
 * lives for one request and holds what its steps share: a working copy of the decisions and the
 * game's own statements. The base is read first, because conflict views, pruning, the no-op test
 * and the stale notes depend on it. The merge runs next, and runs a second time if the conflict
 * handler recorded decisions. Text is produced only once no conflict is open.
 */
#include "kelm/merge/backend/address_patch/address_patch_backend.h"

#include <cstdio>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "kelm/input/inventory/verified_ast_store.h"
#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/merge/address_patch/dag_merge/patch_dag_merge.h"
#include "kelm/game/eu4/script/value_comparison.h"
#include "kelm/merge/address_patch/patch_apply.h"
#include "kelm/merge/address_patch/patch_merge/conflict_description.h"
#include "kelm/merge/address_patch/patch_merge/unresolved_patch_conflicts.h"
#include "kelm/merge/backend/address_patch/stale_targets.h"
#include "kelm/merge/backend/provenance_comments.h"
#include "kelm/merge/passes/prune_vanilla_equivalent.h"

namespace kelm::merge::backend::address_patch {
namespace {

namespace ap = merge::address_patch;
namespace content = game::eu4::content;
using ap::dag_merge::PatchDagMergeOutput;
using ap::patch::AstStatement;
using Statements = std::vector<AstStatement>;

error::MergeError unit_error(std::string_view unit_path, std::string message) {
  return error::MergeError::validation(error::MergeErrorSubject::game(std::string(unit_path)), std::move(message));
}

// Named containers of interface files stack into scroll layers when the run asks for it.
content::MergePolicies unit_policies(const BackendUnitRequest& request) {
  // A copy, so the scroll setting affects this unit alone and the family's own policies stay as
  // they are.
  content::MergePolicies policies = request.family.merge_policies;
  const std::string_view root = request.family.matcher.path.as_str();
  if (request.gui_scroll_merge && (root == "common/interface" || root == "interface"))
    policies.named_container = content::NamedContainerPolicy::ScrollStack;
  return policies;
}

// The first contributor marked as base, or null when there is none. The pointer aims into `input`
// and is valid only as long as its contributor list.
const planning::dag_join::UnitContributor* base_contributor(const FileUnitInput& input) {
  for (const auto& contributor : input.contributors)
    if (contributor.is_base) return &contributor;
  return nullptr;
}

// The game's own statements of the unit: none for a synthetic base, which is only the merge base.
std::expected<std::optional<Statements>, error::MergeError> base_game_statements(const BackendUnitRequest& request) {
  // An empty optional means the game has no statements for the unit, which differs from a base
  // file with an empty list: the no-op test, pruning and the stale notes are skipped only for the
  // former.
  if (const auto* module = std::get_if<DefinitionModuleUnitInput>(&request.input)) {
    if (!module->module || !module->module->vanilla) return std::nullopt;
    return module->module->vanilla->ast.statements;
  }
  const auto* base = base_contributor(std::get<FileUnitInput>(request.input));
  if (!base || base->is_merge_base) return std::nullopt;
  // A base that is listed but cannot be loaded ends the unit with an error. Treating it as absent
  // would silently switch off the steps that compare with the base.
  auto loaded = request.ast_store.verified_ast(base->file);
  if (!loaded)
    return std::unexpected(unit_error(
        request.unit_path, fmt::format("failed to load verified vanilla AST for stale target detection: {}", loaded.error())));
  return (*loaded)->ast.statements;
}

// Keeps a reference to the request and a view of the key text, so it must not outlive either.
class UnitRun {
 public:
  UnitRun(const BackendUnitRequest& request, std::string_view key_text)
      : request_(request), key_text_(key_text), policies_(unit_policies(request)), decisions_(request.resolutions) {
    for (const auto& applied : request.mod_dag.overrides) overrides_.emplace_back(applied.mod_id, applied.dep_id);
  }

  BackendUnitResult analyze();

 private:
  std::expected<PatchDagMergeOutput, error::MergeError> dag_merge();
  std::expected<std::vector<resolution::conflict_view::ConflictView>, error::MergeError> views(
      const PatchDagMergeOutput& out) const;
  BackendUnresolved unresolved(const PatchDagMergeOutput& out) const;
  std::expected<BackendMerged, error::MergeError> merged(PatchDagMergeOutput out) const;
  std::string indent() const { return request_.emit_options.indent.value_or("\t"); }
  std::vector<std::string> contributing_mods() const;

  const BackendUnitRequest& request_;
  std::string_view key_text_;
  content::MergePolicies policies_;
  // Starts as the request's resolutions and then takes in the handler's answers and deferrals. The
  // request itself is const and keeps its original set.
  project::ResolutionMap decisions_;
  planning::dag::DependencyOverrides overrides_;
  // Filled by analyze() before anything reads it; stays empty when the game has no statements for
  // the unit.
  std::optional<Statements> base_;
};

// Can be called twice in one run. The rules are rebuilt from `decisions_` each time, which is how
// answers recorded after the first merge take effect in the second.
std::expected<PatchDagMergeOutput, error::MergeError> UnitRun::dag_merge() {
  auto rules = unit_resolution_context(request_.unit_path, request_.mod_dag.graph, request_.mod_dag.overrides, decisions_,
                                       definition_files_of(request_));
  // A key source set on the family takes precedence over the one in the merge policies. merged()
  // makes the same choice, so that statements are identified there as they were in the merge.
  const auto& source = request_.family.merge_key_source ? *request_.family.merge_key_source : policies_.merge_key_source;
  if (const auto* module = std::get_if<DefinitionModuleUnitInput>(&request_.input)) {
    // base_game_statements() passes a missing module off as "no base", so this is where it becomes
    // an error.
    if (!module->module)
      return std::unexpected(unit_error(request_.unit_path,
                                        "address-patch reference definition-module DAG merge failed: no module input"));
    const auto& inputs = *module->module;
    // Copied because the list is moved into the merge request while `inputs.vanilla` is still
    // needed for the contributor entry, and again if the merge is repeated. Without a vanilla file
    // the patches are merged against an empty list.
    Statements base = inputs.vanilla ? inputs.vanilla->ast.statements : Statements{};
    auto out = ap::dag_merge::merge_patch_dag(
        {source, inputs.dag, std::move(base), inputs.contributors, policies_, &rules, std::string(key_text_),
         planning::dag_join::first_contributor_entry(inputs.dag, inputs.vanilla, inputs.contributors), {}});
    if (!out)
      return std::unexpected(unit_error(
          request_.unit_path, fmt::format("address-patch reference definition-module DAG merge failed: {}", out.error())));
    return std::move(*out);
  }
  // The baseline is given the request's own resolutions; decisions made during this run reach the
  // merge through `rules`.
  const planning::dag_join::VanillaBaselineRequest baseline{request_.unit_path,
                                                             std::get<FileUnitInput>(request_.input).contributors,
                                                             request_.mod_dag.graph,
                                                             request_.mod_dag.replace_policy,
                                                             overrides_,
                                                             &request_.ast_store,
                                                             &request_.resolutions,
                                                             request_.playset_names};
  auto out = ap::dag_merge::merge_file_patch_dag({baseline, source, policies_, &rules, std::string(key_text_)});
  if (!out)
    return std::unexpected(
        unit_error(request_.unit_path, fmt::format("address-patch reference DAG merge failed: {}", out.error())));
  return std::move(*out);
}

std::expected<std::vector<resolution::conflict_view::ConflictView>, error::MergeError> UnitRun::views(
    const PatchDagMergeOutput& out) const {
  // A null base tells the description that the game has no statements for this unit.
  return ap::patch_merge::describe_open_conflicts(request_.unit_path, out.unresolved, request_.mod_names, indent(),
                                                  base_ ? &*base_ : nullptr);
}

// For a file unit, the base and disabled contributors are left out; for a module, the ids are the
// nodes of its dependency graph. merged() uses the list to decide which dependency pairs are
// counted.
std::vector<std::string> UnitRun::contributing_mods() const {
  std::vector<std::string> mods;
  if (const auto* file = std::get_if<FileUnitInput>(&request_.input)) {
    for (const auto& contributor : file->contributors)
      if (!contributor.is_base && !contributor.disabled) mods.push_back(contributor.id());
  } else if (const auto* module = std::get_if<DefinitionModuleUnitInput>(&request_.input); module && module->module) {
    mods = module->module->dag.nodes;
  }
  return mods;
}

BackendUnresolved UnitRun::unresolved(const PatchDagMergeOutput& out) const {
  auto rendered = views(out);
  // A rendering failure is only logged here, since the conflicts can still be reported without
  // candidate views. In analyze() the same failure is an error, because the handler cannot be
  // asked without them.
  if (!rendered) {
    std::fprintf(stderr, "[merge] conflict candidates not rendered for %s: %s\n", request_.unit_path.c_str(),
                 rendered.error().display().c_str());
  }
  const auto conflicts = ap::dag_merge::open_conflicts(out.unresolved);
  std::string joined;
  for (const std::string& line : ap::patch_merge::conflict_summary_lines(conflicts)) {
    // The separator goes before every line but the first, so lines "a" and "b" become "a; b".
    if (!joined.empty()) joined += "; ";
    joined += line;
  }
  BackendUnresolved result;
  result.message = fmt::format("structural merge has {} unresolved conflict(s): {}", conflicts.size(), joined);
  if (const auto path = model::game_path::GamePath::parse(request_.unit_path))
    result.conflicts = ap::patch_merge::describe_unresolved_patch_conflicts(*path, conflicts, request_.mod_versions);
  // Must follow the filling of `result.conflicts`, which it reads. If the unit path does not
  // parse, it is given an empty list.
  result.all_deferred_by_rules =
      all_deferred_by_rules(request_.unit_path, result.conflicts, decisions_, definition_files_of(request_));
  result.handler_resolutions = out.decision_records;
  if (rendered) result.candidate_views = std::move(*rendered);
  return result;
}

// A base statement that no patch can address stays only where a mod's own file holds it too: the
// game loads no base file below a replaced directory.
Statements drop_hidden_base_statements(Statements merged, std::span<const AstStatement> base,
                                       const std::unordered_map<std::string, game::eu4::script::ParsedScriptFile>& mods,
                                       const content::MergeKeySource& source) {
  // Exact comparison against each statement in turn, so the cost grows with the product of the
  // list lengths.
  const auto held_by = [](std::span<const AstStatement> list, const AstStatement& statement) {
    for (const AstStatement& other : list)
      if (ap::patch::statement_equal_exact(other, statement)) return true;
    return false;
  };
  Statements kept;
  for (AstStatement& statement : merged) {
    const bool addressable = ap::statement_identity(statement, source, {}).has_value();
    // Only a statement that has no identity and also stands in the base is in question. For
    // example, an unaddressable statement found in base and in one mod stays, one found in base
    // alone goes, and one absent from the base stays without a look at the mods.
    bool keep = addressable || !held_by(base, statement);
    // Stops at the first mod that holds the statement. The map's unspecified order does not
    // matter, since one holder is enough.
    for (auto it = mods.begin(); !keep && it != mods.end(); ++it) keep = held_by(it->second.ast.statements, statement);
    if (keep) kept.push_back(std::move(statement));
  }
  return kept;
}

// Takes the merge output by value and moves its parts out one by one, so each field must be read
// before the line that moves it.
std::expected<BackendMerged, error::MergeError> UnitRun::merged(PatchDagMergeOutput out) const {
  BackendMerged result;
  Statements statements = std::move(out.statements);
  if (request_.base_hidden && std::holds_alternative<FileUnitInput>(request_.input)) {
    // Only the file form knows the mods' own files here; they are loaded again, as the merge did.
    const auto& source = request_.family.merge_key_source ? *request_.family.merge_key_source : policies_.merge_key_source;
    planning::dag_join::VanillaBaselineRequest baseline{request_.unit_path,
                                                        std::get<FileUnitInput>(request_.input).contributors,
                                                        request_.mod_dag.graph,
                                                        request_.mod_dag.replace_policy,
                                                        overrides_,
                                                        &request_.ast_store,
                                                        &request_.resolutions,
                                                             request_.playset_names};
    // When the baseline cannot be loaded or has no vanilla file, the statements pass through
    // unfiltered.
    if (auto inputs = planning::dag_join::vanilla_baseline(baseline); inputs && inputs->vanilla)
      statements = drop_hidden_base_statements(std::move(statements), inputs->vanilla->ast.statements,
                                               inputs->contributors, source);
  }
  // Compared before pruning and before comments are inserted, as either could make a list that
  // equals the base look different. Without a base the result is never a no-op.
  result.semantic_noop = base_ && ap::patch::statement_lists_equal(statements, *base_);
  // Only where the game still loads the base file: a per-path output replaces it at its path.
  if (base_ && !request_.base_hidden && std::holds_alternative<DefinitionModuleUnitInput>(request_.input)) {
    auto pruned = passes::prune_vanilla_equivalent_statements(std::move(statements), *base_, request_.family,
                                                              request_.unit_path);
    statements = std::move(pruned.statements);
    result.pruned = pruned.dropped;
  }
  // Comes after the comparison and the pruning, so the inserted comments cannot influence them.
  if (request_.provenance) insert_contributor_comments(statements, out.definition_provenance, request_.mod_names);
  result.text = request_.emit_options.indent
                    ? game::eu4::script::emit::emit_statements_with_indent(statements, *request_.emit_options.indent)
                    : game::eu4::script::emit::emit_statements(statements);

  if (base_) {
    // Uses the full base, not the pruned output: a target that was pruned from the text still
    // exists in the game.
    const auto& source = request_.family.merge_key_source ? *request_.family.merge_key_source : policies_.merge_key_source;
    result.stale_vanilla_targets = stale_target_notes(
        {request_.unit_path, *base_, source, request_.mod_versions}, out.node_patch_sets);
  }
  // Only the two ids are filled in, as the counting reads nothing else. Pairs whose mod or
  // dependency does not contribute, or whose mod removes nothing, yield no count.
  std::vector<model::merge::DepMisuseFinding> findings;
  for (const auto& pair : request_.ignored_dependency_pairs) {
    model::merge::DepMisuseFinding finding;
    finding.mod_id = pair.mod;
    finding.suspicious_dep_id = pair.dep;
    findings.push_back(std::move(finding));
  }
  for (auto& count : count_dependency_remove_patches(findings, contributing_mods(), out.node_patch_sets))
    result.dependency_pair_counts.push_back({std::move(count.mod_id), std::move(count.suspicious_dep_id), count.count});
  result.handler_resolutions = std::move(out.decision_records);
  for (const auto& [file, decision] : out.file_decisions) {
    using Kind = structured::tree_kernel::FileSelection::Kind;
    result.chosen_files.insert_or_assign(
        file, structured::tree_kernel::FileSelection{
                  decision.kind == ap::patch_merge::FileDecision::Kind::UseFile ? Kind::UseFile : Kind::OtherFile,
                  decision.path});
  }
  result.kept_files.insert(out.kept_files.begin(), out.kept_files.end());
  // Has to run before the provenance is moved into `contributors_by_key` just below.
  result.evidence = structured::tree_kernel::project_merge_evidence(out.definition_provenance, out.trace_contributors,
                                                                    request_.family, nullptr);
  result.contributors_by_key = std::move(out.definition_provenance);
  return result;
}

// The handler is asked at most once. Conflicts that remain after the second merge are reported as
// unresolved and not offered to it again.
BackendUnitResult UnitRun::analyze() {
  auto base = base_game_statements(request_);
  if (!base) return std::move(base.error());
  base_ = std::move(*base);

  auto out = dag_merge();
  if (!out) return std::move(out.error());
  if (request_.handler && !out->unresolved.empty()) {
    auto rendered = views(*out);
    if (!rendered) return std::move(rendered.error());
    auto decided = resolve_unit_conflicts(request_.unit_path, *rendered, *request_.handler,
                                          request_.project_path.value_or(std::filesystem::path()), decisions_);
    if (!decided) return std::move(decided.error());
    // Decisions act inside the merge, so a recorded answer needs a full new run; if nothing was
    // recorded, the first output still holds.
    if (decided->recorded) {
      out = dag_merge();
      if (!out) return std::move(out.error());
    }
    // Deferrals are added after the repeated merge, so it does not see them. unresolved() does,
    // when it checks whether all conflicts were deferred by rules.
    record_deferrals(decided->deferred, decisions_);
  }
  // One open conflict is enough to withhold the text of the whole unit.
  if (!out->unresolved.empty()) return unresolved(*out);
  auto result = merged(std::move(*out));
  if (!result) return std::move(result.error());
  return std::move(*result);
}

}  // namespace

// Each call builds its own UnitRun, so no decisions or base statements carry over from one unit to
// the next.
BackendUnitResult AddressPatchBackend::analyze(const BackendUnitRequest& request) const {
  return UnitRun(request, key_text_).analyze();
}

}  // namespace kelm::merge::backend::address_patch
