#pragma once
// The analysis's side of the content transforms: the stage "prepare_transforms" before the plan
// is built, the generated outputs entering the built plan, and the split of the transformations
// the run body applies from those it withholds.

#include <expected>
#include <vector>

#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/analyze/analysis_project.h"
#include "kelm/merge/analyze/merge_options.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/run/merge_request.h"
#include "kelm/merge/transform/prepare_transforms.h"
#include "kelm/merge/plan/merge_plan.h"

namespace kelm::merge::analyze {

// The stage's lines are printed and it is recorded before a failure ends the analysis.
std::expected<transform::PreparedTransforms, error::MergeError> run_transform_stage(
    kelm::input::resolve::InputInventory& inventory, const AnalysisProject& project, const MergeOptions& options,
    bool no_user_filters);

// The transformations' generated files enter the plan (the descriptor and the sidecars are the
// merge's own), then every transformation's review messages and notes go onto the entries it
// affects.
void plan_transformations(transform::PreparedTransforms& set, model::merge::MergePlanResult& plan);

// In force: those without review messages; withheld: the others. Both in registration order.
struct TransformSplit {
  std::vector<transform::PreparedTransformation> in_force;
  std::vector<transform::PreparedTransformation> withheld;

  run::TransformState state() const { return {in_force, withheld}; }
};
TransformSplit split_withheld(const std::vector<transform::PreparedTransformation>& transforms);

}  // namespace kelm::merge::analyze
