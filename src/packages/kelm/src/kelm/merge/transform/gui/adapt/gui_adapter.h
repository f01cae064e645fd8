#pragma once
// The transform adapter of the interface family: with `[gui] mode = "decisions"` it moves the
// custom GUI buttons of each mod into a generated decision and hides them; it reviews nothing and
// gives the tree merge no entity transform.

#include "kelm/merge/transform/transform_adapter.h"

namespace kelm::merge::transform::gui::adapt {

class GuiAdapter final : public TransformAdapter {
 public:
  // One transformation per mod with something to report, in playset order.
  PreparedList prepare(const kelm::input::resolve::InputInventory& inputs, const TransformArguments& arguments,
                       input::ReviewedInputReport reviewed) const override;
};

}  // namespace kelm::merge::transform::gui::adapt
