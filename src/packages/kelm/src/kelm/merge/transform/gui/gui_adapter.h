#pragma once
// The transform adapter of the interface family: it reviews nothing and gives the tree merge no
// entity transform.

#include "kelm/merge/transform/transform_adapter.h"

namespace kelm::merge::transform::gui {

class GuiAdapter final : public TransformAdapter {
 public:
  PreparedList prepare(const kelm::input::resolve::InputInventory& inputs, const TransformArguments& arguments,
                       input::ReviewedInputReport reviewed) const override;
};

}  // namespace kelm::merge::transform::gui
