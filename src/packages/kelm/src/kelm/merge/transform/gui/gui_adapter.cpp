/*
 * Returns an empty list rather than an error for any input, ignoring all three of its parameters.
 */
#include "kelm/merge/transform/gui/gui_adapter.h"

namespace kelm::merge::transform::gui {

PreparedList GuiAdapter::prepare(const kelm::input::resolve::InputInventory&, const TransformArguments&,
                                 input::ReviewedInputReport) const {
  return std::vector<PreparedTransformation>{};
}

}  // namespace kelm::merge::transform::gui
