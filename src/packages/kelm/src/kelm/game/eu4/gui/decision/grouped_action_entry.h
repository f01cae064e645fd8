#pragma once
// Several buttons of one panel as one option of the mod's decision: the option opens an event of
// the panel's own, with one option per button and a cancel.

#include <expected>
#include <optional>
#include <span>
#include <string>

#include "kelm/game/eu4/gui/decision/decision_entry.h"
#include "kelm/game/eu4/gui/decision/panel.h"
#include "kelm/game/eu4/gui/decision/picker/province_picker.h"
#include "kelm/game/eu4/gui/feature_catalog.h"

namespace kelm::game::eu4::gui::decision {

// The mod a route is built for: its identifier and the name the user sees.
using RouteMod = picker::PickerMod;
using picker::RouteKeyDeriver;

// Fails with "grouped actions need a panel" or the shared-gates error.
std::expected<DecisionEntry, std::string> grouped_action_entry(const FeatureCatalog& catalog,
                                                               std::span<const Feature> features,
                                                               const std::optional<Panel>& panel, const RouteMod& mod,
                                                               const std::string& route_id,
                                                               const RouteKeyDeriver& derive_route_key);

}  // namespace kelm::game::eu4::gui::decision
