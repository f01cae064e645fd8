#pragma once
// The project file's `gui` table turned into the overrides the GUI migration reads.

#include "kelm/game/eu4/gui/gui_overrides.h"
#include "kelm/project/gui/gui_config.h"

namespace kelm::merge::transform::gui {

// Text overrides, then visibility triggers, each in file order; a later entry for the same key and
// language, or the same mod and button, replaces the earlier one. Does not fail.
game::eu4::gui::GuiOverrides gui_overrides_from_config(const project::gui::GuiConfig& config);

}  // namespace kelm::merge::transform::gui
