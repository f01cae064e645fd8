#pragma once
// The generated files of the transformations enter the merge plan, unless one meets another
// output path ignoring letter case: then its transformation is withheld with a review message
// per collision, and none of its files enter the plan.

#include <map>
#include <string>

#include "kelm/merge/transform/prepare_transforms.h"
#include "kelm/merge/plan/merge_plan.h"

namespace kelm::merge::transform {

// Lower-cased path to the path as written.
using CaselessPaths = std::map<std::string, std::string, std::less<>>;

// Every output path of every plan target, in plan order; of two paths equal but for case the
// later is kept.
CaselessPaths planned_output_index(const model::merge::MergePlanResult& plan);

// `reserved`: further output paths the merge writes itself (path as written to what writes it),
// or none.
void register_generated_outputs(PreparedTransforms& set, const std::map<std::string, std::string, std::less<>>* reserved,
                                model::merge::MergePlanResult& plan);

}  // namespace kelm::merge::transform
