#pragma once
// The visibility that a group's ancestor widgets impose: one gate for the whole group, so the
// actions of a group must have been taken from the same widgets of the same definition.

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kelm/game/eu4/gui/decision/picker/picker_inputs.h"
#include "kelm/game/eu4/gui/feature_catalog.h"

namespace kelm::game::eu4::gui::decision::picker {

// The first feature's gates owned by another widget than its own, when every feature has equal
// ones (positions included); otherwise "grouped actions do not share their ancestor gates".
std::expected<std::vector<Gate>, std::string> shared_ancestor_gates(std::span<const Feature> features);
// The same over the picker's actions.
std::expected<std::vector<Gate>, std::string> ancestor_gate(std::span<const GuiAction> actions);

}  // namespace kelm::game::eu4::gui::decision::picker
