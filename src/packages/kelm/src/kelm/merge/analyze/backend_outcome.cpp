/*
 * Converts a backend's result for one unit into the outcome types that the apply step reads,
 * moving text and records out of the result where it can. A merged result is repacked as output,
 * an unresolved one as a conflict record that may carry a repacked fallback merge, and what
 * remains is taken to be a merge error. The module form runs the same conversion and then only
 * changes the variant type, so the two forms agree.
 */
#include "kelm/merge/analyze/backend_outcome.h"

#include <utility>

namespace kelm::model::merge {
namespace {

namespace backend = kelm::merge::backend;
namespace materialize = kelm::merge::output::materialize;
using kelm::merge::structured::tree_kernel::FileSelection;

materialize::MergedOutput merged_output(backend::BackendMerged merged, bool provenance) {
  materialize::MergedOutput out;
  out.output.merged_text = std::move(merged.text);
  out.output.handler_resolutions = std::move(merged.handler_resolutions);
  out.output.equal_to_base = merged.semantic_noop;
  for (auto& [path, selection] : merged.chosen_files) {
    if (selection.kind == FileSelection::Kind::KeepExisting)
      out.output.keep_existing.insert(path);
    else  // a named file's bytes were frozen when the analysis began; any other is read live
      out.output.external_sources.insert_or_assign(
          path, kelm::merge::output::ExternalResolutionSource{selection.path, selection.kind == FileSelection::Kind::UseFile});
  }
  // Joins the same set as the KeepExisting selections above, so a path named by both counts once.
  for (auto& path : merged.kept_files) out.output.keep_existing.insert(path);
  out.stale_targets = std::move(merged.stale_vanilla_targets);
  out.dependency_counts = std::move(merged.dependency_pair_counts);
  out.per_entry_noop_count = merged.pruned;
  out.merged_values = std::move(merged.merged_values);
  out.tooltips = std::move(merged.provenance);
  if (provenance) {
    // Copied, because the same records are moved into `records` below; a move here would leave
    // `records` without them.
    out.provenance = merged.contributors_by_key;
    out.trace = std::move(merged.evidence);
  }
  out.records = std::move(merged.contributors_by_key);
  return out;
}

std::vector<LeafConflictDetail> leaf_conflicts(const std::vector<backend::UnitConflictDescriptor>& conflicts) {
  std::vector<LeafConflictDetail> leaves;
  for (const auto& conflict : conflicts) {
    LeafConflictDetail leaf{conflict.address, conflict.key, conflict.conflict_id, std::nullopt, {}};
    // The verdict is cast by number, so its values must line up with those of ConflictKind.
    // Without a verdict `kind` keeps its default.
    if (conflict.schema_verdict) leaf.kind = static_cast<ConflictKind>(*conflict.schema_verdict);
    for (const auto& candidate : conflict.candidates)
      leaf.contributors.push_back({candidate.mod_id, candidate.mod_version, candidate.precedence});
    leaves.push_back(std::move(leaf));
  }
  return leaves;
}

materialize::UnitConflicts unit_conflicts(backend::BackendUnresolved unresolved) {
  materialize::UnitConflicts out;
  out.message = std::move(unresolved.message);
  out.deferred = unresolved.all_deferred_by_rules;
  out.kelm_failure = unresolved.kelm_failure;
  // Ids and leaves are both built in the order of `conflicts`, so entry i of one list belongs to
  // entry i of the other.
  for (const auto& conflict : unresolved.conflicts) out.conflict_ids.push_back(conflict.conflict_id);
  out.leaf_conflicts = leaf_conflicts(unresolved.conflicts);
  out.decisions = std::move(unresolved.handler_resolutions);
  out.views = std::move(unresolved.candidate_views);
  out.fallbacks = std::move(unresolved.fallbacks);
  return out;
}

}  // namespace

materialize::StructuralOutcome structural_outcome(backend::BackendUnitResult result, bool provenance) {
  if (auto* merged = std::get_if<backend::BackendMerged>(&result)) return merged_output(std::move(*merged), provenance);
  if (auto* unresolved = std::get_if<backend::BackendUnresolved>(&result)) {
    // Taken out before the rest moves into unit_conflicts, which does not carry the fallback over
    // and would drop it.
    auto fallback = std::move(unresolved->fallback);
    materialize::UnitConflicts conflicts = unit_conflicts(std::move(*unresolved));
    if (fallback) conflicts.fallback = merged_output(std::move(*fallback), provenance);
    return conflicts;
  }
  return materialize::StructuralFailed{std::move(std::get<kelm::merge::error::MergeError>(result))};
}

materialize::ModuleOutcome module_outcome(backend::BackendUnitResult result, bool provenance) {
  return std::visit([](auto&& outcome) -> materialize::ModuleOutcome { return std::move(outcome); },
                    structural_outcome(std::move(result), provenance));
}

}  // namespace kelm::model::merge
