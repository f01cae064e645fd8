#pragma once
// The transform stage of a merge analysis: the reviewed inputs of every adapter and of the
// project's source repairs are loaded and applied, every adapter prepares its transformations,
// and each transformation is registered: its sources bound, its entity transform checked
// against the others', its replacement documents installed in the run's document store.

#include <expected>
#include <span>
#include <vector>

#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/transform/input/source_bindings.h"
#include "kelm/merge/transform/prepared_transformation.h"
#include "kelm/merge/transform/transform_adapter.h"
#include "kelm/merge/transform/transform_adapters.h"

namespace kelm::merge::transform {

struct PreparedTransforms {
  std::vector<PreparedTransformation> transforms;  // in registration order, documents moved out
  input::SourceBindings source_bindings;           // the union of the transformations'
};

// The stage over the EU4 family table's adapters.
std::expected<PreparedTransforms, error::MergeError> prepare_transforms(kelm::input::resolve::InputInventory& inputs,
                                                                        const TransformArguments& arguments);
std::expected<PreparedTransforms, error::MergeError> prepare_transforms(std::span<const FamilyAdapter> adapters,
                                                                        kelm::input::resolve::InputInventory& inputs,
                                                                        const TransformArguments& arguments);

// Adds one transformation; a withheld one (with review messages) binds and claims, but its
// documents are dropped.
std::expected<void, error::MergeError> register_transform(PreparedTransforms& set,
                                                          kelm::input::resolve::InputInventory& inputs,
                                                          PreparedTransformation transform);

}  // namespace kelm::merge::transform
