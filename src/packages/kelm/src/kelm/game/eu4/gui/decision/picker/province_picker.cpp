/*
 * Turns a group of features into one decision entry by way of the province route. The features are
 * first reduced to actions; province_route then builds the script and calls back through three
 * conversions, which bring in what it needs from the catalog, the overrides and the key deriver.
 * The finished route is moved field by field into the entry, while an error from the route is
 * returned unchanged.
 */
#include "kelm/game/eu4/gui/decision/picker/province_picker.h"

#include "kelm/game/eu4/gui/decision/picker/ancestor_gates.h"
#include "kelm/game/eu4/gui/decision/picker/picker_potential.h"
#include "kelm/game/eu4/gui/decision/picker/player_slots.h"
#include "kelm/game/eu4/gui/decision/picker/province_route.h"

namespace kelm::game::eu4::gui::decision::picker {

namespace {

GuiAction picker_action(const Feature& feature) {
  GuiAction action;
  // The action is named after the last node of the path, so widget_path must not be empty.
  action.name = feature.widget_path.back().name;
  for (const widget::WidgetNode& node : feature.widget_path) action.widget_path.push_back(node.name);
  action.conditions = feature.gates;
  action.effect = feature.effect;
  action.tooltip = feature.tooltip;
  return action;
}

DecisionEntry picker_entry(ProvinceRoute route) {
  DecisionEntry entry;
  entry.migrated = std::move(route.buttons);
  entry.title = std::move(route.label);
  entry.option_trigger = std::move(route.any_trigger);
  entry.decision_effect = std::move(route.mark_effect);
  entry.option_effects = std::move(route.route_effect);
  entry.release_effects = std::move(route.close_effect);
  entry.extra_files = std::move(route.files);
  entry.extra_localisation = std::move(route.localisation);
  entry.referenced_keys = std::move(route.referenced_keys);
  entry.gate = std::move(route.province_trigger);
  entry.player_gate = true;
  return entry;
}

}  // namespace

std::expected<DecisionEntry, std::string> province_picker(const FeatureCatalog& catalog,
                                                          std::span<const Feature> features,
                                                          const std::optional<Panel>& panel, const PickerMod& mod,
                                                          const PickerContext& context, const std::string& route_id,
                                                          const RouteKeyDeriver& derive_route_key) {
  std::vector<GuiAction> actions;
  for (const Feature& feature : features) actions.push_back(picker_action(feature));
  const PickerRequest request{actions, panel, mod.id, mod.name, &context.geography, route_id};

  PickerConversions conversions;
  // The lambdas capture the arguments by reference, so conversions is valid only during this call.
  // The rewriter is given $target$, the same parameter the route's definitions scope into, so one
  // converted body serves whichever province the caller passes.
  conversions.convert = [&](context::GateKind kind, std::span<const script::parser::AstStatement> statements,
                            std::span<const std::string> targets) {
    context::ScopeRewriter rewriter(catalog.scripted(), {targets.begin(), targets.end()}, "$target$", derive_route_key);
    return rewriter.rewrite(kind, statements, 0);
  };
  conversions.province_blocks = [&]() -> std::optional<Statements> {
    // Features without shared ancestor gates, or potentials that fail to build, give an empty
    // result; the route then carries no province trigger and the entry receives no gate from it.
    const auto shared = shared_ancestor_gates(features);
    if (!shared) return std::nullopt;
    context::ScopeRewriter rewriter(catalog.scripted(), {}, std::nullopt);
    PotentialBlocks blocks = picker_potential_blocks(features, *shared, mod.id, context.overrides, rewriter);
    if (blocks.failed) return std::nullopt;
    return std::move(blocks.blocks);
  };
  conversions.tooltip = [&](std::string_view text, std::string_view target) {
    return derive_route_key(text, std::string(target), {});
  };

  auto route = province_route(request, conversions);
  if (!route) return std::unexpected(route.error());
  return picker_entry(std::move(*route));
}

Statements player_check_statements() { return player_gate(); }

}  // namespace kelm::game::eu4::gui::decision::picker
