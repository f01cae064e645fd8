/*
 * Gives the optional hooks of an adapter their defaults, so one that overrides only `prepare`
 * declares no reviewed inputs and infers no transform.
 */
#include "kelm/merge/transform/transform_adapter.h"

namespace kelm::merge::transform {

std::expected<input::ReviewedInputs, error::MergeError> TransformAdapter::reviewed_inputs(const project::Project&) const {
  return input::ReviewedInputs{};
}

InferredTransform TransformAdapter::infer_entity_transform(const game::eu4::script::parser::AstFile&,
                                                           std::span<const game::eu4::script::parser::AstFile* const>) const {
  // Null is a success value here, not an error.
  return nullptr;
}

InferredTransform TransformAdapter::infer_dag_transform(const TransformLineage&) const { return nullptr; }

}  // namespace kelm::merge::transform
