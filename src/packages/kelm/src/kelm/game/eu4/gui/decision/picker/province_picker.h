#pragma once
// The decision entry of a group of actions hosted by a clicked province: the features become the
// picker's actions, their script is moved to the picked province, and the route's statements
// become the entry's.

#include <expected>
#include <optional>
#include <span>
#include <string>

#include "kelm/game/eu4/gui/context/scope_rewriter.h"
#include "kelm/game/eu4/gui/decision/decision_entry.h"
#include "kelm/game/eu4/gui/decision/panel.h"
#include "kelm/game/eu4/gui/decision/picker/picker_inputs.h"
#include "kelm/game/eu4/gui/feature_catalog.h"
#include "kelm/game/eu4/gui/gui_overrides.h"

namespace kelm::game::eu4::gui::decision::picker {

struct PickerMod {
  std::string id;
  std::string name;  // as the user sees it
};

// What the route knows of the playset: the map's geography and the project's visibility overrides.
struct PickerContext {
  const Geography& geography;
  const GuiOverrides& overrides;
};

// (key, root, event targets) -> the localisation key to write; the route's derivation.
using RouteKeyDeriver = context::TooltipCallback;

std::expected<DecisionEntry, std::string> province_picker(const FeatureCatalog& catalog,
                                                          std::span<const Feature> features,
                                                          const std::optional<Panel>& panel, const PickerMod& mod,
                                                          const PickerContext& context, const std::string& route_id,
                                                          const RouteKeyDeriver& derive_route_key);

// The player check the picker's decision runs first: the player gate.
Statements player_check_statements();

}  // namespace kelm::game::eu4::gui::decision::picker
