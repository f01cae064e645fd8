/*
 * Builds a choice in two steps for the buttons of one panel: the mod's decision gets one option,
 * which opens a second event with an option for each button. Conditions are split into the
 * potential shared through the ancestors and each button's own, then combined again for the gate,
 * the outer option and the inner ones. The outer option does not release the decision; the inner
 * options and the cancel do, so the decision stays closed while the panel's event is open.
 */
#include "kelm/game/eu4/gui/decision/grouped_action_entry.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "kelm/game/eu4/gui/context/scope_rewriter.h"
#include "kelm/game/eu4/gui/decision/decision_identifiers.h"
#include "kelm/game/eu4/gui/decision/picker/ancestor_gates.h"
#include "kelm/game/eu4/gui/decision/picker/picker_statements.h"
#include "kelm/game/eu4/script/emit/emit.h"

namespace kelm::game::eu4::gui::decision {
namespace {

using context::GateKind;
using picker::block_assignment;
using picker::identifier_assignment;
using script::parser::AstStatement;
using Statements = std::vector<AstStatement>;

void append_to(Statements& out, const Statements& more) { out.insert(out.end(), more.begin(), more.end()); }

// A feature's own gates of one kind: those its button owns, not an ancestor.
Statements own_conditions(const Feature& feature, GateKind kind) {
  // Picks gates by owner name, the reverse of the filter behind shared_ancestor_gates, so no gate
  // is counted both as own and as shared.
  Statements out;
  const std::string& button = feature.widget_path.back().name;
  for (const Gate& gate : feature.gates)
    if (gate.owner == button && gate.kind == kind) append_to(out, gate.statements);
  return out;
}

// A feature's own conditions, rewritten: its potential, then its potential and trigger together.
struct GroupedOption {
  Statements own_potential;
  Statements own_test;
};

GroupedOption grouped_conditions(context::ScopeRewriter& rewriter, const Feature& feature) {
  GroupedOption out;
  out.own_potential = rewriter.rewrite(GateKind::Potential, own_conditions(feature, GateKind::Potential), 0);
  // The test begins with the potential, so it cannot hold where the button's potential fails.
  out.own_test = out.own_potential;
  append_to(out.own_test, rewriter.rewrite(GateKind::Trigger, own_conditions(feature, GateKind::Trigger), 0));
  return out;
}

}  // namespace

std::expected<DecisionEntry, std::string> grouped_action_entry(const FeatureCatalog& catalog,
                                                               std::span<const Feature> features,
                                                               const std::optional<Panel>& panel, const RouteMod& mod,
                                                               const std::string& route_id,
                                                               const RouteKeyDeriver& derive_route_key) {
  if (!panel) return std::unexpected(std::string("grouped actions need a panel"));
  // The layout file and widget chain are part of the identifier, so two panels of the same mod get
  // separate events and keys.
  const std::string gid = stable_decision_id(mod.id, panel->file, panel->names);
  const auto shared = picker::shared_ancestor_gates(features);
  if (!shared) return std::unexpected(shared.error());

  context::ScopeRewriter rewriter(catalog.scripted(), {}, std::nullopt, derive_route_key);
  const Statements shared_potential =
      rewriter.rewrite(GateKind::Potential, gate_conditions_of_kind(*shared, GateKind::Potential), 0);
  // Named after the route, not the panel: the flag to clear is that of the mod's decision.
  const std::string release_key = fmt::format("{}_release", route_id);

  DecisionEntry entry;
  Statements gate_any;
  Statements trigger_any;
  Statements event;
  event.push_back(identifier_assignment("id", fmt::format("{}.1", gid)));
  event.push_back(identifier_assignment("title", fmt::format("{}_title", gid)));
  // The description reuses the title's key, so one localisation line serves both.
  event.push_back(identifier_assignment("desc", fmt::format("{}_title", gid)));
  event.push_back(identifier_assignment("picture", "DIPLOMACY_eventPicture"));
  event.push_back(identifier_assignment("is_triggered_only", "yes"));
  entry.extra_localisation.emplace_back(fmt::format("{}_title", gid),
                                        fmt::format("{}::{}", plain_text(mod.name), decision_title(panel, features)));
  for (std::size_t n = 1; n <= features.size(); ++n) {
    const Feature& feature = features[n - 1];
    GroupedOption conditions = grouped_conditions(rewriter, feature);
    gate_any.push_back(block_assignment("AND", conditions.own_potential));
    trigger_any.push_back(block_assignment("AND", conditions.own_test));
    Statements trigger = shared_potential;
    append_to(trigger, conditions.own_test);

    const std::string option_key = fmt::format("{}_option_{}", gid, n);
    Statements limited;
    // The trigger is copied into the limit before the option takes it by move. The repeated test
    // guards the effect when the option runs, and the release after the `if` happens either way.
    limited.push_back(block_assignment("limit", trigger));
    append_to(limited, rewriter.rewrite(GateKind::Effect, feature.effect, 0));
    Statements option;
    option.push_back(identifier_assignment("name", option_key));
    option.push_back(block_assignment("trigger", std::move(trigger)));
    option.push_back(identifier_assignment("custom_tooltip", derive_route_key(feature.tooltip.value_or(""), std::nullopt, {})));
    option.push_back(block_assignment("if", std::move(limited)));
    option.push_back(identifier_assignment(release_key, "yes"));
    event.push_back(block_assignment("option", std::move(option)));
    entry.extra_localisation.emplace_back(option_key, plain_text(strip_panel_prefix(feature.widget_path.back().name, panel)));
    entry.migrated.push_back(feature.widget_path.back().name);
  }
  Statements cancel;
  cancel.push_back(identifier_assignment("name", "CANCEL"));
  cancel.push_back(identifier_assignment(release_key, "yes"));
  event.push_back(block_assignment("option", std::move(cancel)));

  Statements file;
  file.push_back(identifier_assignment("namespace", gid));
  file.push_back(block_assignment("country_event", std::move(event)));
  entry.extra_files.emplace_back(fmt::format("events/{}.txt", gid), script::emit::emit_statements(file));

  entry.title = decision_title(panel, features);
  entry.option_trigger = shared_potential;
  entry.option_trigger.push_back(block_assignment("OR", std::move(trigger_any)));
  // Opening the inner event is the outer option's only effect; releasing here would show the
  // decision again while that event is still open.
  entry.option_effects.push_back(picker::country_event(fmt::format("{}.1", gid)));
  // With shared potential S and two buttons with potentials P1, P2 and triggers T1, T2, the gate
  // is S and (P1 or P2), the outer trigger is S and (P1 T1 or P2 T2), and the first inner option
  // needs S, P1 and T1.
  entry.gate = shared_potential;
  entry.gate->push_back(block_assignment("OR", std::move(gate_any)));
  return entry;
}

}  // namespace kelm::game::eu4::gui::decision
