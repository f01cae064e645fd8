#pragma once
// Which custom GUI actions of one mod leave the GUI for a generated decision, and which stay and
// why: each action is checked against what the migration can express, the migratable ones are
// grouped by the scripted panel around them, each group becomes one option of the mod's decision.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kelm/game/eu4/derived_localisation/custom_localisation.h"
#include "kelm/game/eu4/derived_localisation/effective_localisation.h"
#include "kelm/game/eu4/gui/decision/generated_decision.h"
#include "kelm/game/eu4/gui/decision/grouped_action_entry.h"
#include "kelm/game/eu4/gui/feature_catalog.h"
#include "kelm/game/eu4/gui/gui_overrides.h"

namespace kelm::game::eu4::gui::decision {

// An action left in the GUI: its button and the reasons.
struct KeptAction {
  std::string widget;
  std::vector<std::string> reasons;

  friend bool operator==(const KeptAction&, const KeptAction&) = default;
};

struct DecisionRoute {
  std::optional<GeneratedDecision> decision;  // none when nothing could be migrated
  std::vector<KeptAction> kept;               // in the order found
};

// What the playset gives every route of a merge.
struct RouteContext {
  picker::Geography geography;
  derived_localisation::EffectiveLocalisation localisation;
  derived_localisation::CustomLocalisation custom;
  GuiOverrides overrides;
};

// The mod's features in extraction order. Never fails: every problem is a reason of a kept action.
DecisionRoute decision_route(const FeatureCatalog& catalog, std::span<const Feature> features, const RouteMod& mod,
                             const RouteContext& context);

// Why a feature cannot be migrated, its own notes first; empty when it can.
std::vector<std::string> route_notes(const Feature& feature);

// The scripted widget between the button and its host that groups it, or none.
std::optional<Panel> feature_panel(const Feature& feature);

}  // namespace kelm::game::eu4::gui::decision
