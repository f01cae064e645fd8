#pragma once
// How the merge takes in the transformations of a run: their emitted files parsed, the run's
// keys qualified by their identities, the entity transform of a path, the groups of
// transformations that touch the same units, and the notes they add to the plan.

#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/merge/transform/prepared_transformation.h"
#include "kelm/merge/plan/merge_plan.h"

namespace kelm::merge::transform {

// Parses one emitted file into `collector`; returns its problems (none when acceptable).
std::vector<std::string> parse_emitted_transformation(EmittedTransformationOutput& collector,
                                                      model::game_path::GamePath path, std::string_view content);

// `base` unchanged when no transformation has an identity; else "{base}-transform-{digest}".
std::string transform_identity_key(std::span<const PreparedTransformation> transformations, std::string_view base);
std::optional<std::string> transform_identity_digest(std::span<const PreparedTransformation> transformations,
                                                     std::optional<std::string_view> base);

// Whether the entry is one of the transformation's: a generated entry by its path among the
// emitted files, a file by its path among the claimed sources, a module by any of its input
// paths among them.
bool transformation_affects(const PreparedTransformation& transformation, const model::merge::MergePlanEntry& entry);

// The entity transform of the first transformation that applies to `path`.
std::shared_ptr<const EntityTransform> find_transform_for_path(
    std::span<const PreparedTransformation> transformations, model::game_path::GamePath path);

struct TransformationGroup {
  std::vector<const PreparedTransformation*> transformations;
  std::set<std::size_t> entries;  // indices into the plan's entries
};

// Groups with pairwise disjoint entry sets, each holding every transformation connected to
// another through a shared entry.
std::vector<TransformationGroup> group_transformations_by_entries(
    std::span<const PreparedTransformation> transformations, const model::merge::MergePlanResult& plan);

// Appends each affecting transformation's review messages and notes to the entry.
void annotate_plan_with_transformations(std::span<const PreparedTransformation> transformations,
                                        model::merge::MergePlanResult& plan);

}  // namespace kelm::merge::transform
