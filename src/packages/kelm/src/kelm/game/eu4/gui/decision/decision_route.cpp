/*
 * Decides for each custom GUI action whether it moves into the mod's generated decision or stays
 * in the GUI with its reasons. An action with any note is kept; the others are grouped by the
 * panel around them, and each group becomes one entry through the province picker, the
 * grouped-event builder or the single-action builder. The builders share one localisation
 * derivation through a callback, so it is finished only after the last group. A group whose
 * builder fails is kept as well, and a decision is generated only when at least one entry remains.
 */
#include "kelm/game/eu4/gui/decision/decision_route.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <utility>

#include "kelm/game/eu4/gui/context/host_text.h"
#include "kelm/game/eu4/gui/context/scope_rewriter.h"
#include "kelm/game/eu4/gui/decision/decision_identifiers.h"
#include "kelm/game/eu4/gui/decision/picker/picker_statements.h"
#include "kelm/util/assert.h"

namespace kelm::game::eu4::gui::decision {
namespace {

using context::GateKind;
using context::GuiScope;
using context::HostKind;
using picker::block_assignment;
using picker::identifier_assignment;
using Statements = std::vector<script::parser::AstStatement>;

const std::string& widget_name_of(const Feature& feature) {
  KELM_ASSERT(!feature.widget_path.empty(), "a feature's widget path holds its widget");
  return feature.widget_path.back().name;
}

// The host's position in the widget chain, searched from the widget upward.
std::size_t host_index(const Feature& feature) {
  // Searching from the end makes the innermost widget win when a name occurs twice in the chain.
  // With no match the result is 0, so the callers treat the whole chain as inside the host.
  for (std::size_t i = feature.widget_path.size(); i-- > 0;)
    if (feature.widget_path[i].name == feature.host_name) return i;
  return 0;
}

// Observations are read in order: a target counts as saved only for the observations after the one
// that saves it.
void observation_notes(const Feature& feature, std::vector<std::string>& notes) {
  std::vector<std::string> saved;
  for (const context::ScopeObservation& seen : feature.observations) {
    const std::string label = fmt::format("{} {}", context::gate_kind_name(seen.gate), fmt::join(seen.path, " > "));
    // Text with " = " is taken as a save and adds no note itself. In `save_event_target_as = x`
    // the match is at 20, so the saved name starts at 23.
    if (const auto at = seen.text.find(" = "); at != std::string::npos) {
      saved.push_back(seen.text.substr(at + 3));
    } else if (seen.scope.kind == GuiScope::Kind::Host && seen.scope.host != HostKind::ClickedProvince) {
      // Using the host's scope keeps the action in the GUI, except for a clicked province, which
      // group_entry passes to the province picker.
      notes.push_back(fmt::format("`{}` denotes the host's {}; used at {}", seen.text,
                                  context::host_kind_name(seen.scope.host), label));
    } else if (seen.scope.kind == GuiScope::Kind::EventTarget && std::ranges::find(saved, seen.scope.text) == saved.end()) {
      notes.push_back(fmt::format("event target `{}` is not saved by the action; used at {}", seen.scope.text, label));
    }
  }
}

void outside_host_notes(const Feature& feature, std::vector<std::string>& notes) {
  const std::size_t host = host_index(feature);
  for (const Gate& gate : feature.gates) {
    // Only widgets above the host count, not the host itself: in the chain root, window, button
    // with host window, the index is 1 and just root is compared. Index 0 gives an empty range and
    // no note.
    const bool outside = std::any_of(feature.widget_path.begin(), feature.widget_path.begin() + static_cast<std::ptrdiff_t>(host),
                                     [&](const widget::WidgetNode& node) { return node.name == gate.owner; });
    if (outside)
      notes.push_back(fmt::format("scripted ancestor `{}` lies outside host `{}`; its scope is not documented", gate.owner,
                                  feature.host_name));
  }
}

// The features that become one entry. Without a panel it holds exactly one feature, since
// decision_route joins only features with equal panels.
struct Group {
  std::optional<Panel> panel;
  std::vector<Feature> features;
};

// The route's derivation behind the builders' callback.
RouteKeyDeriver route_key_deriver(derived_localisation::Derivation& derivation, const FeatureCatalog& catalog) {
  // The captures are references, so the callback must not outlive the derivation or the catalog,
  // nor be called once decision_route has finished the derivation.
  return [&derivation, &catalog](std::string_view key, const std::optional<std::string>& root,
                                 std::span<const std::string> targets) {
    // With the root `$target$` there is no single host, so each target becomes a candidate
    // binding. Their pointers are collected only once `hosts` is full, so its growth cannot leave
    // them dangling.
    if (root && *root == "$target$") {
      std::vector<context::HostText> hosts;
      hosts.reserve(targets.size());
      for (const std::string& target : targets) hosts.emplace_back(catalog.scripted(), target);
      std::vector<const derived_localisation::Rebinding*> candidates;
      for (const auto& host : hosts) candidates.push_back(&host);
      return derivation.parameterized_key(key, candidates, "$target$");
    }
    return derivation.derive_key(key, context::HostText(catalog.scripted(), root), false);
  };
}

DecisionEntry single_action_entry(const FeatureCatalog& catalog, const Feature& feature, const std::optional<Panel>& panel,
                                  const std::string& route_id, const RouteKeyDeriver& derive_route_key) {
  context::ScopeRewriter rewriter(catalog.scripted(), {}, std::nullopt, derive_route_key);
  Statements potential = rewriter.rewrite(GateKind::Potential, gate_conditions_of_kind(feature.gates, GateKind::Potential), 0);
  Statements trigger = potential;
  const Statements own_trigger = rewriter.rewrite(GateKind::Trigger, gate_conditions_of_kind(feature.gates, GateKind::Trigger), 0);
  trigger.insert(trigger.end(), own_trigger.begin(), own_trigger.end());
  const std::string tooltip = derive_route_key(feature.tooltip.value_or(""), std::nullopt, {});
  Statements limited;
  // The option's trigger is repeated as the `limit`, so the conditions are tested again when the
  // effect runs. It is copied here because `trigger` is moved into the entry further down.
  limited.push_back(block_assignment("limit", trigger));
  const Statements effect = rewriter.rewrite(GateKind::Effect, feature.effect, 0);
  limited.insert(limited.end(), effect.begin(), effect.end());

  DecisionEntry entry;
  entry.migrated.push_back(widget_name_of(feature));
  entry.title = decision_title(panel, std::span<const Feature>(&feature, 1));
  entry.option_trigger = std::move(trigger);
  entry.option_effects.push_back(identifier_assignment("custom_tooltip", tooltip));
  entry.option_effects.push_back(block_assignment("if", std::move(limited)));
  // This stands outside the `if`, so the decision is released even when the limit fails; inside
  // it, a failed limit would leave the decision hidden.
  entry.option_effects.push_back(identifier_assignment(fmt::format("{}_release", route_id), "yes"));
  // The gate holds the potential alone, so the decision can be shown while the option's own
  // trigger is still unmet.
  entry.gate = std::move(potential);
  return entry;
}

std::expected<DecisionEntry, std::string> group_entry(const FeatureCatalog& catalog, const Group& group, const RouteMod& mod,
                                                      const RouteContext& context, const std::string& route_id,
                                                      const RouteKeyDeriver& derive_route_key) {
  KELM_ASSERT(!group.features.empty(), "a group holds at least one feature");
  // The first feature's host kind decides for the whole group, and a clicked province goes to the
  // picker even when the group has a single feature.
  if (group.features.front().host_kind == HostKind::ClickedProvince) {
    const picker::PickerContext picker_context{context.geography, context.overrides};
    return picker::province_picker(catalog, group.features, group.panel, mod, picker_context, route_id, derive_route_key);
  }
  // More than one feature implies a panel here, because features without one are never joined.
  if (group.features.size() > 1)
    return grouped_action_entry(catalog, group.features, group.panel, mod, route_id, derive_route_key);
  return single_action_entry(catalog, group.features.front(), group.panel, route_id, derive_route_key);
}

}  // namespace

// Each note keeps its feature in the GUI, so a note added merely for information would also stop
// the migration.
std::vector<std::string> route_notes(const Feature& feature) {
  std::vector<std::string> notes = feature.notes;
  if (feature.host_kind == HostKind::SelectedCountry || feature.host_kind == HostKind::TradeNodeCapital)
    notes.push_back(fmt::format("host `{}` binds ROOT to {}; only country and province hosts have a decision route",
                                feature.host_name, context::host_kind_name(feature.host_kind)));
  observation_notes(feature, notes);
  outside_host_notes(feature, notes);
  if (!feature.tooltip) notes.push_back("no custom_gui `tooltip` to describe the action");
  return notes;
}

// The nearest scripted ancestor wins. For the chain root, window, box, button with host window,
// box is tested first, then window, and root is never reached. If the button is its own host,
// nothing is tested and there is no panel.
std::optional<Panel> feature_panel(const Feature& feature) {
  const std::size_t host = host_index(feature);
  // From the widget's parent up to the host, the host included.
  for (std::size_t i = feature.widget_path.size() - 1; i-- > 0 && i >= host;) {
    if (!feature.widget_path[i].scripted) continue;
    Panel panel{feature.widget_file, {}};
    for (std::size_t j = 0; j <= i; ++j) panel.names.push_back(feature.widget_path[j].name);
    return panel;
  }
  return std::nullopt;
}

DecisionRoute decision_route(const FeatureCatalog& catalog, std::span<const Feature> features, const RouteMod& mod,
                             const RouteContext& context) {
  DecisionRoute route;
  std::vector<Group> groups;
  for (const Feature& feature : features) {
    std::vector<std::string> notes = route_notes(feature);
    if (!notes.empty()) {
      route.kept.push_back({widget_name_of(feature), std::move(notes)});
      continue;
    }
    std::optional<Panel> panel = feature_panel(feature);
    // Features join only when the layout file and the whole name chain agree; one without a panel
    // starts its own group. Groups keep the order of their first features, which is also the order
    // of the decision's options.
    const auto joined = panel ? std::ranges::find_if(groups, [&](const Group& g) { return g.panel == panel; }) : groups.end();
    if (joined != groups.end()) joined->features.push_back(feature);
    else groups.push_back({std::move(panel), {feature}});
  }

  // The mod's id is the only varying input, so the identifier stays the same when features are
  // added or removed.
  const std::string no_parts[] = {"main"};
  const std::string route_id = stable_decision_id(mod.id, "", no_parts);
  derived_localisation::Derivation derivation(route_id, {kDecisionLanguages.begin(), kDecisionLanguages.end()},
                                              context.localisation, context.custom, context.overrides.text);
  const RouteKeyDeriver derive_route_key = route_key_deriver(derivation, catalog);
  std::vector<DecisionEntry> entries;
  for (const Group& group : groups) {
    auto entry = group_entry(catalog, group, mod, context, route_id, derive_route_key);
    if (entry) {
      entries.push_back(std::move(*entry));
      continue;
    }
    // One error keeps every feature of the group, each with the same reason; the other groups go
    // on.
    for (const Feature& feature : group.features) route.kept.push_back({widget_name_of(feature), {entry.error()}});
  }

  // Finishing uses up the derivation, so it has to follow the last builder that may ask for a key.
  derived_localisation::DerivedLocalisation derived = std::move(derivation).finish();
  if (!entries.empty()) route.decision = generate_decision(route_id, std::move(entries), mod.name, std::move(derived));
  return route;
}

}  // namespace kelm::game::eu4::gui::decision
