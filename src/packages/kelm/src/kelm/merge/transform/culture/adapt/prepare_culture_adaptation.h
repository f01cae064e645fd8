#pragma once
// The one transformation of the culture adaptation, "eu4.culture", prepared from the culture
// plan, the reviewed renames and repairs of the project file and their applied inputs.

#include "kelm/merge/transform/transform_adapter.h"

namespace kelm::merge::transform::culture::adapt {

// Exactly one transformation; with reviewed renames it fails when there is no analysed base
// game, or when the plan neither proves a correspondence nor says why not.
PreparedList prepare_culture_adaptation(const kelm::input::resolve::InputInventory& inputs,
                                        const TransformArguments& arguments, input::ReviewedInputReport reviewed);

}  // namespace kelm::merge::transform::culture::adapt
