/*
 * Prepares the content transforms from the inventory under the merge options, enters their outputs
 * and messages into a built plan, and sorts them by whether they carry review messages. The
 * prepared set that the first step returns is what the second works on, so preparation comes first
 * and the plan must exist before the second call. The split only reads the list and copies its
 * elements.
 */
#include "kelm/merge/analyze/transform_stage.h"

#include <map>
#include <optional>
#include <string>

#include "kelm/logging/progress.h"
#include "kelm/merge/backend/gumtree_pcs_nway_backend.h"
#include "kelm/merge/planning/dag/path_dag.h"
#include "kelm/merge/timing/timed_stage.h"
#include "kelm/merge/transform/generated_outputs.h"
#include "kelm/merge/transform/transformation_output.h"

namespace kelm::merge::analyze {

std::expected<transform::PreparedTransforms, error::MergeError> run_transform_stage(
    kelm::input::resolve::InputInventory& inventory, const AnalysisProject& project, const MergeOptions& options,
    bool no_user_filters) {
  planning::dag::ReplacePathPolicy replace_policy;
  if (options.ignore_replace_path) replace_policy.rule = planning::dag::ReplacePathPolicy::IgnoreAll{};
  planning::dag::DependencyOverrides overrides;
  for (const auto& applied : options.dep_overrides) overrides.emplace_back(applied.mod_id, applied.dep_id);
  // The stage runs for the tree-merge backend only; its loader mode is that backend's.
  const std::uint8_t load_mode = backend::GumtreePcsNwayBackend().codes().code_b;
  // Questions need both a handler and a path to persist the answers; without either one the
  // arguments carry a null pointer. The arguments merely point to this object, so it has to stay
  // in this frame until prepare_transforms returns.
  std::optional<transform::TransformQuestions> questions;
  if (options.conflict_handler && options.resolution_persist_path)
    questions.emplace(*options.conflict_handler, *options.resolution_persist_path);
  const transform::TransformArguments arguments{{replace_policy, overrides, load_mode},
                                                options.include_base,
                                                project.project,
                                                project.emit.indent.value_or("\t"),
                                                no_user_filters,
                                                questions ? &*questions : nullptr};
  const auto start = timing::start_stage("prepare_transforms");
  auto prepared = transform::prepare_transforms(inventory, arguments);
  timing::finish_stage("prepare_transforms", start);
  return prepared;
}

void plan_transformations(transform::PreparedTransforms& set, model::merge::MergePlanResult& plan) {
  // Keys are output paths, values describe what the merge itself puts there. It is static because
  // only its address is passed on.
  static const std::map<std::string, std::string, std::less<>> kMergeOwnOutputs{
      {"descriptor.mod", "the merged mod's descriptor"},
      {".kelm/kelm-merge-plan.json", "the merge plan"},
      {".kelm/kelm-merge-report.json", "the merge report"},
      {".kelm/kelm-merge-trace.json", "the merge trace"},
      {".kelm/kelm-provenance.json", "the provenance record"},
  };
  transform::register_generated_outputs(set, &kMergeOwnOutputs, plan);
  transform::annotate_plan_with_transformations(set.transforms, plan);
}

TransformSplit split_withheld(const std::vector<transform::PreparedTransformation>& transforms) {
  TransformSplit split;
  // A single review message is enough to withhold a transformation.
  for (const auto& transformation : transforms)
    (transformation.review.empty() ? split.in_force : split.withheld).push_back(transformation);
  return split;
}

}  // namespace kelm::merge::analyze
