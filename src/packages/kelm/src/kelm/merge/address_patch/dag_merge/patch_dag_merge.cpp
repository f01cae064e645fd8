/*
 * Merges one unit over its mods' dependency graph and turns the walk's leftovers into a report.
 * merge_file_patch_dag derives the graph, base statements and content hashes from a file's
 * contributors and passes them to merge_patch_dag, which fills the protocol's inputs and runs the
 * pipeline. After a successful run the protocol's accumulators and the final state are moved into
 * the output. The order of those moves matters, because the override records and the definition
 * tables read values that other steps move or fill.
 */
#include "kelm/merge/address_patch/dag_merge/patch_dag_merge.h"

#include <algorithm>
#include <fmt/format.h>

#include "kelm/merge/address_patch/cache/caches.h"
#include "kelm/merge/address_patch/cache/key_rendering.h"
#include "kelm/merge/address_patch/dag_protocol/patch_baseline_dag_protocol.h"

namespace kelm::merge::address_patch::dag_merge {
namespace {

using dag_protocol::PatchBaselineDagProtocol;
using dag_protocol::PatchBaselineDagState;
using patch_merge::AddressResolution;
using patch_merge::resolution::Conflict;

// The separator goes in only once the text is non-empty, so {"a", "b"} gives "a/b", an empty path
// gives "", and an empty first segment leaves no leading slash.
std::string joined_path(const patch::PatchPath& path) {
  std::string out;
  for (const std::string& segment : path) {
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

// Mod ids appear in contribution order and are not deduplicated: a mod with two contributions to
// the conflict is named twice.
std::string contribution_mods(const Conflict& conflict) {
  std::string out;
  for (const auto& contribution : conflict.contributions) {
    if (!out.empty()) out += ", ";
    out += contribution.mod_id;
  }
  return out;
}

// Conflicts met on the way that the root no longer holds were settled by a descendant's change.
void record_downstream_overrides(PatchDagMergeOutput& out, std::span<const AddressResolution> seen,
                                 std::span<const AddressResolution> open, std::string_view unit_path) {
  for (const AddressResolution& outcome : seen) {
    const auto* conflict = std::get_if<Conflict>(&outcome);
    // A conflict counts as still open only if the root holds an equal value, so the whole outcome
    // is compared and not just its path and key.
    if (!conflict || std::ranges::find(open, outcome) != open.end()) continue;
    out.decision_records.push_back(resolution::conflict_view::RuleDecision{
        std::string(unit_path), "downstream_override",
        fmt::format("{}::{}", joined_path(conflict->path), conflict->key),
        fmt::format("upstream conflict between {} resolved by a descendant direct delta", contribution_mods(*conflict))});
    // Each settled conflict moves from one counter to the other: 2 conflicts and 1
    // handler-resolved become 1 and 2. The check keeps the conflict count from being lowered past
    // zero.
    out.stats.handler_resolved += 1;
    if (out.stats.conflicts > 0) out.stats.conflicts -= 1;
  }
}

}  // namespace

std::vector<Conflict> open_conflicts(std::span<const AddressResolution> outcomes) {
  std::vector<Conflict> out;
  for (const AddressResolution& outcome : outcomes)
    if (const auto* conflict = std::get_if<Conflict>(&outcome)) out.push_back(*conflict);
  return out;
}

std::expected<PatchDagMergeOutput, std::string> merge_patch_dag(const PatchDagMergeInput& input) {
  dag_protocol::PatchBaselineDagInputs inputs;
  if (!input.content_hashes.empty()) {
    inputs.diff_cache = cache::open_diff_cache();
    inputs.dag_base_cache = cache::open_dag_base_cache();
  }
  inputs.merge_key_source = input.merge_key_source;
  inputs.diff_key_material = cache::diff_key_material(input.key_text, input.merge_key_source, input.policies);
  inputs.base_key_material = cache::base_key_material(input.key_text, input.merge_key_source, input.policies);
  inputs.unit_path = input.unit.path;
  inputs.precedence = input.unit.precedence;
  inputs.base_statements = input.base_statements;
  inputs.policies = input.policies;
  inputs.conflict_handler = input.conflict_handler;
  inputs.running_base_template = input.running_base_template;
  inputs.content_hashes = input.content_hashes;
  PatchBaselineDagProtocol protocol(std::move(inputs));

  // The walk starts from the base statements with no pending patches and no open conflicts.
  const PatchBaselineDagState initial{input.base_statements, {}, {}};
  auto run = planning::dag_pipeline::run_dag_pipeline(input.unit, input.contributor_lookup, initial, protocol);
  if (!run) return std::unexpected(std::move(run.error()));

  // The accumulators are filled during the run, so they are read only after it has succeeded; a
  // failed run returns its error and none of the partial records.
  auto& acc = protocol.accumulators();
  PatchDagMergeOutput out;
  out.node_patch_sets = std::move(acc.node_patch_sets);
  out.statements = std::move(run->final_state.statements);
  out.resolved = std::move(acc.resolved);
  out.decision_records = std::move(acc.decision_records);
  out.file_decisions = std::move(acc.file_decisions);
  out.kept_files = std::move(acc.kept_files);
  out.stats = acc.stats;
  // Must come after the decision records and stats are in place, since it adds to both, and before
  // the next line moves the root's outcomes away.
  record_downstream_overrides(out, acc.outcomes, run->final_state.outcomes, input.unit.path);
  out.unresolved = std::move(run->final_state.outcomes);
  // Sorting waits until the override records are appended, so they are ordered together with the
  // joins' own records.
  if (out.decision_records.size() > 1) std::ranges::stable_sort(out.decision_records);

  // Each node's baseline statements are moved out of the run result; the pending patches and
  // conflicts of those states are not needed here.
  std::unordered_map<std::string, std::vector<patch::AstStatement>> baselines;
  for (auto& [node, state] : run->baselines) baselines.emplace(node, std::move(state.statements));
  // The tables read the patch sets and statements from the output, so both must have been moved
  // there already. The inputs are references and spans to values that live through the call.
  DefinitionTables tables = definition_tables(
      {input.unit, out.node_patch_sets, input.contributor_lookup, baselines, out.statements});
  out.definition_provenance = std::move(tables.definition_provenance);
  out.trace_contributors = std::move(tables.trace_contributors);
  return out;
}

std::expected<PatchDagMergeOutput, std::string> merge_file_patch_dag(const FilePatchDagMerge& request) {
  auto path_inputs = planning::dag_join::vanilla_baseline(request.baseline);
  if (!path_inputs) return std::unexpected(std::move(path_inputs.error()));

  // Holds pointers into the request's contributors. Base and disabled entries are left out, and
  // the first entry wins if an id occurs twice.
  std::unordered_map<std::string, const planning::dag_join::UnitContributor*> mods;
  for (const auto& contributor : request.baseline.contributors)
    if (!contributor.is_base && !contributor.disabled) mods.emplace(contributor.id(), &contributor);
  // A node without a hash gets no entry and is later diffed without the cache; if no node has one,
  // the map stays empty.
  std::map<std::string, std::string, std::less<>> hashes;
  for (const std::string& node : path_inputs->dag.nodes)
    if (const auto it = mods.find(node); it != mods.end() && it->second->content_hash)
      hashes.emplace(node, *it->second->content_hash);

  std::vector<patch::AstStatement> base;
  if (path_inputs->vanilla) base = path_inputs->vanilla->ast.statements;
  const auto* model =
      planning::dag_join::first_contributor_entry(path_inputs->dag, path_inputs->vanilla, path_inputs->contributors);

  // The input refers to the graph and the parsed files inside path_inputs, which therefore has to
  // stay alive until the merge returns.
  return merge_patch_dag(PatchDagMergeInput{request.merge_key_source, path_inputs->dag, std::move(base),
                                            path_inputs->contributors, request.policies, request.conflict_handler,
                                            request.key_text, model, std::move(hashes)});
}

}  // namespace kelm::merge::address_patch::dag_merge
