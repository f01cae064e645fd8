/*
 * Generates the events, scripted effects, scripted triggers and localisation of a province picker.
 * In the script, mark flags the candidate provinces, route either fills the list or goes on to
 * narrowing, fill puts candidates into the list slots, and close clears the flags. The list event
 * then runs a single action at once or, for several actions, opens a second event to choose one.
 * The helpers append to a shared RouteLists, which province_route writes out after they have all
 * run.
 */
#include "kelm/game/eu4/gui/decision/picker/province_route.h"

#include <algorithm>

#include <fmt/format.h>

#include "kelm/game/eu4/gui/decision/decision_identifiers.h"
#include "kelm/game/eu4/gui/decision/picker/ancestor_gates.h"
#include "kelm/game/eu4/gui/decision/picker/picker_builders.h"
#include "kelm/game/eu4/gui/decision/picker/picker_narrowing.h"
#include "kelm/game/eu4/gui/decision/picker/picker_parts.h"
#include "kelm/game/eu4/gui/decision/picker/player_slots.h"
#include "kelm/game/eu4/script/emit/emit.h"

namespace kelm::game::eu4::gui::decision::picker {

using context::GateKind;
using script::parser::AstStatement;

namespace {

struct RouteLists {
  Statements triggers;
  Statements effects;
  Statements events;
  std::vector<std::pair<std::string, std::string>> localisation;
};

struct RouteNames {
  std::string id;
  std::string release;
  std::vector<std::string> targets;  // probe, target, slot 1..10
};

void append_to(Statements& out, Statements more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

Statements single(AstStatement statement) {
  Statements out;
  out.push_back(std::move(statement));
  return out;
}

// The actions must not be empty, because front() is read before any test. Two or more actions with
// a group take the group's identity, so the id does not depend on which action comes first; a lone
// action, or several without a group, take that of the first action.
std::string route_identifier(const PickerRequest& request) {
  const GuiAction& first = request.actions.front();
  if (request.actions.size() >= 2 && request.group)
    return stable_decision_id(request.mod_id, request.group->own_name(), request.group->names);
  return stable_decision_id(request.mod_id, first.name, first.widget_path);
}

RouteNames route_names(const PickerRequest& request) {
  RouteNames names{route_identifier(request), fmt::format("{}_release", request.shared_id), {}};
  // These are the event targets the generated script saves itself. The whole list goes to convert,
  // so it has to be complete before the first conversion.
  names.targets = {picker_name(names.id, "probe"), picker_name(names.id, "target")};
  for (std::uint64_t j = 1; j <= PICKER_LIST_SLOTS; ++j) names.targets.push_back(slot_target_name(names.id, j));
  return names;
}

Statements converted_conditions(const PickerConversions& conversions, const RouteNames& names,
                                std::span<const Gate> gates, const std::string* owner, GateKind kind) {
  Statements out;
  for (const Gate& gate : gates) {
    // A null owner accepts the gates of all owners, which is how the shared ancestor gates are
    // taken in; with an owner given, the gates of others are dropped.
    if (gate.kind != kind || (owner && gate.owner != *owner)) continue;
    append_to(out, conversions.convert(kind, gate.statements, names.targets));
  }
  return out;
}

// Wraps the body in the province named by $target$, so that one definition can be called through
// target_call for the probe, a list slot or the chosen target.
AstStatement target_definition(const std::string& name, Statements body) {
  return block_assignment(name, single(event_target_block("$target$", std::move(body))));
}

AstStatement target_call(std::string_view definition, std::string_view target) {
  return block_assignment(definition, single(identifier_assignment("target", target)));
}

// Step 5: the visibility, allowance and run definitions of each action.
void add_action_definitions(RouteLists& lists, const RouteNames& names, const PickerRequest& request,
                            const PickerConversions& conversions, std::span<const Gate> gate) {
  for (std::size_t n = 1; n <= request.actions.size(); ++n) {
    const GuiAction& action = request.actions[n - 1];
    Statements visible = converted_conditions(conversions, names, gate, nullptr, GateKind::Potential);
    // An action's conditions can also hold the gates of its ancestors. Filtering by the button's
    // name leaves those out, since the shared gate has already supplied them.
    append_to(visible, converted_conditions(conversions, names, action.conditions, &action.button(), GateKind::Potential));
    // The copy is taken before visible is moved away below. Starting from it means an action
    // cannot be allowed in a province where it is not shown.
    Statements allowed = visible;
    append_to(allowed, converted_conditions(conversions, names, action.conditions, &action.button(), GateKind::Trigger));
    Statements run;
    // run_n tests allowed_n again in the same province, so the effect is skipped if the conditions
    // have changed since the option was shown.
    run.push_back(block_assignment("limit", single(target_call(picker_name(names.id, fmt::format("allowed_{}", n)), "$target$"))));
    append_to(run, conversions.convert(GateKind::Effect, action.effect, names.targets));
    lists.triggers.push_back(target_definition(picker_name(names.id, fmt::format("visible_{}", n)), std::move(visible)));
    lists.triggers.push_back(target_definition(picker_name(names.id, fmt::format("allowed_{}", n)), std::move(allowed)));
    lists.effects.push_back(target_definition(picker_name(names.id, fmt::format("run_{}", n)),
                                              single(block_assignment("if", std::move(run)))));
  }
}

AstStatement slot_definition(std::string_view id, std::string_view name, Statements body) {
  return block_assignment(slot_call_key(id, name), std::move(body));
}

AstStatement mark_definition(const RouteNames& names, std::size_t actions) {
  Statements any_visible;
  for (std::size_t n = 1; n <= actions; ++n)
    any_visible.push_back(target_call(picker_name(names.id, fmt::format("visible_{}", n)), picker_name(names.id, "probe")));
  Statements mark;
  mark.push_back(block_assignment("limit", single(block_assignment("OR", std::move(any_visible)))));
  mark.push_back(identifier_assignment("set_province_flag", picker_slot_flag(names.id, "cand")));
  Statements every;
  // The probe has to be saved before the limit is tested, because the visible_n calls scope into
  // it. The next province overwrites it, so one name serves the whole loop.
  every.push_back(identifier_assignment("save_event_target_as", picker_name(names.id, "probe")));
  every.push_back(block_assignment("if", std::move(mark)));
  return slot_definition(names.id, "mark", single(block_assignment("every_province", std::move(every))));
}

AstStatement route_definition(const RouteNames& names, const Geography* geography) {
  // calc_true_if holds once 11 provinces carry the candidate flag, one more than the ten list
  // slots. Under the NOT, 10 candidates go straight to the list and 11 fall through to the
  // branches after this if. The number is written out and has to change along with
  // PICKER_LIST_SLOTS.
  Statements count;
  count.push_back(block_assignment("all_province",
                                   single(identifier_assignment("has_province_flag", picker_slot_flag(names.id, "cand")))));
  count.push_back(AstStatement::assignment(
      "amount", {}, script::parser::AstValue::scalar(script::parser::ScalarValue::number("11"), {}), {}));
  Statements few;
  few.push_back(block_assignment("limit", single(block_assignment("NOT", single(block_assignment("calc_true_if", std::move(count)))))));
  append_to(few, fill_and_list(names.id));
  Statements route = single(block_assignment("if", std::move(few)));
  // Without geography there is nothing to narrow by, so a larger set is also listed at once and
  // paged through with the "more" option.
  if (geography && !geography->empty())
    append_to(route, narrowing_branches(names.id, *geography));
  else
    route.push_back(block_assignment("else", fill_and_list(names.id)));
  return slot_definition(names.id, "route", std::move(route));
}

std::vector<std::string> list_slot_flags(std::string_view id) {
  return slot_flag_names(id, {1, PICKER_LIST_SLOTS});
}

AstStatement fill_definition(const RouteNames& names) {
  const std::vector<std::string> slots = list_slot_flags(names.id);
  // Dropping the old slot flags first matters on a last, partly filled page: a slot that gets no
  // province may still have its event target from the page before, and without the flag in_slot
  // rejects it.
  Statements fill = single(clear_province_flags(slots));
  for (std::uint64_t j = 1; j <= PICKER_LIST_SLOTS; ++j) {
    Statements limit;
    limit.push_back(identifier_assignment("has_province_flag", picker_slot_flag(names.id, "cand")));
    limit.push_back(block_assignment("NOT", single(identifier_assignment("has_province_flag", picker_slot_flag(names.id, "listed")))));
    Statements pick;
    pick.push_back(block_assignment("limit", std::move(limit)));
    pick.push_back(identifier_assignment("save_event_target_as", slot_target_name(names.id, j)));
    pick.push_back(identifier_assignment("set_province_flag", slots[j - 1]));
    // The listed flag keeps later picks, in this pass and in following ones, from choosing the
    // same province. Given 23 candidates, three passes take 10, 10 and 3, and slots 4 to 10 of the
    // last one stay unflagged.
    pick.push_back(identifier_assignment("set_province_flag", picker_slot_flag(names.id, "listed")));
    fill.push_back(block_assignment("random_province", std::move(pick)));
  }
  return slot_definition(names.id, "fill", std::move(fill));
}

// Clears the province flags set by mark and fill, and the three level flags. mark adds candidate
// flags without removing old ones, so a flag that survived would still count as a match at the
// next opening.
AstStatement close_definition(const RouteNames& names) {
  const std::vector<std::string> leading{picker_slot_flag(names.id, "cand"), picker_slot_flag(names.id, "listed")};
  Statements close = single(clear_province_flags(slot_flag_names(names.id, {1, PICKER_LIST_SLOTS}, leading)));
  for (int level = 1; level <= 3; ++level)
    close.push_back(identifier_assignment("clr_country_flag", picker_name(names.id, fmt::format("level_{}", level))));
  return slot_definition(names.id, "close", std::move(close));
}

// Steps 6 to 10: the per-slot definitions and their dispatchers.
void add_slot_definitions(RouteLists& lists, const RouteNames& names, const PickerRequest& request) {
  const std::string& id = names.id;
  lists.effects.push_back(mark_definition(names, request.actions.size()));
  lists.effects.push_back(route_definition(names, request.geography));
  lists.effects.push_back(fill_definition(names));
  lists.effects.push_back(close_definition(names));
  const AstStatement candidate = identifier_assignment("has_province_flag", picker_slot_flag(id, "cand"));
  lists.triggers.push_back(slot_definition(id, "any", single(block_assignment("any_province", single(candidate)))));
  Statements unlisted = single(candidate);
  unlisted.push_back(block_assignment("NOT", single(identifier_assignment("has_province_flag", picker_slot_flag(id, "listed")))));
  lists.triggers.push_back(slot_definition(id, "unlisted", single(block_assignment("any_province", std::move(unlisted)))));
  // $index$ stays a script parameter, so one definition covers the whole list: index = 3 tests the
  // flag of slot 3, the one fill sets with its third pick.
  lists.triggers.push_back(
      slot_definition(id, "in_slot", single(identifier_assignment("has_province_flag", picker_slot_flag(id, "slot_$index$")))));
  // The dispatchers carry the plain names that the events and the decision entry call; they find
  // the player's slot and forward to the definitions with the _s suffix.
  for (const char* name : {"mark", "route", "fill", "close"})
    lists.effects.push_back(slot_dispatcher(id, name, {}, DispatcherForm::Effect));
  lists.triggers.push_back(slot_dispatcher(id, "any", {}, DispatcherForm::Trigger));
  lists.triggers.push_back(slot_dispatcher(id, "unlisted", {}, DispatcherForm::Trigger));
  const std::string index[] = {"index"};
  lists.triggers.push_back(slot_dispatcher(id, "in_slot", index, DispatcherForm::Trigger));
}

std::optional<Statements> route_province_trigger(const PickerConversions& conversions) {
  // An absent result is passed on, which leaves the route without this trigger but does not make
  // it fail.
  std::optional<Statements> blocks = conversions.province_blocks();
  if (!blocks) return std::nullopt;
  return single(block_assignment("any_province", single(block_assignment("OR", std::move(*blocks)))));
}

Statements run_and_release(const RouteNames& names, std::size_t n) {
  Statements out;
  // The run comes before the release, so what the release clears is still there for the action. If
  // the check inside run_n fails, the action is skipped and the release still takes place.
  out.push_back(target_call(picker_name(names.id, fmt::format("run_{}", n)), picker_name(names.id, "target")));
  out.push_back(identifier_assignment(names.release, "yes"));
  return out;
}

AstStatement list_slot_option(const RouteNames& names, const PickerRequest& request,
                              const PickerConversions& conversions, std::uint64_t j) {
  const std::string target = slot_target_name(names.id, j);
  Statements in_target = single(block_assignment(picker_name(names.id, "in_slot"),
                                                 single(identifier_assignment("index", fmt::format("{}", j)))));
  Statements allowed;
  for (std::size_t n = 1; n <= request.actions.size(); ++n)
    allowed.push_back(target_call(picker_name(names.id, fmt::format("allowed_{}", n)), target));
  // A single action's check can stand beside in_slot, where both are required. Several go into an
  // OR, so that the province is offered when at least one of them is allowed.
  if (request.actions.size() == 1)
    append_to(in_target, std::move(allowed));
  else
    in_target.push_back(block_assignment("OR", std::move(allowed)));
  Statements trigger;
  // A slot that has not been filled has no saved target, so its existence is tested ahead of the
  // block that scopes into it.
  trigger.push_back(identifier_assignment("has_saved_event_target", target));
  trigger.push_back(event_target_block(target, std::move(in_target)));
  Statements option;
  option.push_back(identifier_assignment("name", picker_name(target, "name")));
  option.push_back(block_assignment("trigger", std::move(trigger)));
  // The picked slot is saved under the fixed target name, because run_n below and the action event
  // refer to that name and not to a slot. The save must therefore precede both.
  option.push_back(event_target_block(target, single(identifier_assignment("save_event_target_as", picker_name(names.id, "target")))));
  if (request.actions.size() == 1) {
    if (const auto& tooltip = request.actions.front().tooltip)
      option.push_back(identifier_assignment("custom_tooltip", conversions.tooltip(*tooltip, target)));
    append_to(option, run_and_release(names, 1));
  } else {
    option.push_back(country_event(picker_event_id(names.id, 2)));
  }
  return block_assignment("option", std::move(option));
}

// Steps 12 and 13.
void add_list_event(RouteLists& lists, const RouteNames& names, const PickerRequest& request,
                    const PickerConversions& conversions) {
  Statements options;
  for (std::uint64_t j = 1; j <= PICKER_LIST_SLOTS; ++j) options.push_back(list_slot_option(names, request, conversions, j));
  Statements more;
  more.push_back(identifier_assignment("name", picker_name(names.id, "more")));
  // Offered while some candidate has not been listed yet. fill swaps in the next page before the
  // same event, number 1, is opened again.
  more.push_back(block_assignment("trigger", single(identifier_assignment(picker_name(names.id, "unlisted"), "yes"))));
  more.push_back(identifier_assignment(picker_name(names.id, "fill"), "yes"));
  more.push_back(country_event(picker_event_id(names.id, 1)));
  options.push_back(block_assignment("option", std::move(more)));
  options.push_back(cancel_option(names.release));
  lists.events.push_back(picker_event(names.id, 1, "list_desc", slot_target_name(names.id, 1), std::move(options)));
}

// Step 14.
void add_localisation(RouteLists& lists, const RouteNames& names, const PickerRequest& request, const std::string& label) {
  auto& out = lists.localisation;
  out.emplace_back(picker_name(names.id, "title"), fmt::format("{}::{}", plain_text(request.mod_name), label));
  out.emplace_back(picker_name(names.id, "desc"), "Choose a province for this action.");
  out.emplace_back(picker_name(names.id, "list_desc"),
                   "Choose a province. Only provinces where the action can be used are shown.");
  out.emplace_back(picker_name(names.id, "more"), "Show other provinces");
  out.emplace_back(picker_name(names.id, "all"), "List all remaining provinces");
  out.emplace_back(picker_name(names.id, "narrow_desc"), "Too many provinces qualify. Choose where to look.");
  for (std::uint64_t j = 1; j <= PICKER_LIST_SLOTS; ++j)
    out.emplace_back(picker_name(slot_target_name(names.id, j), "name"),
                     fmt::format("[{}.GetName]", slot_target_name(names.id, j)));
}

// Step 15, for two actions or more.
void add_action_event(RouteLists& lists, const RouteNames& names, const PickerRequest& request,
                      const PickerConversions& conversions) {
  const std::string target = picker_name(names.id, "target");
  Statements options;
  // A province is listed as soon as one action is allowed there, so the others may not be, and
  // each option tests its own allowed_n on the chosen target.
  for (std::size_t n = 1; n <= request.actions.size(); ++n) {
    const GuiAction& action = request.actions[n - 1];
    const std::string key = picker_name(names.id, fmt::format("option_{}", n));
    Statements option;
    option.push_back(identifier_assignment("name", key));
    option.push_back(block_assignment("trigger", single(target_call(picker_name(names.id, fmt::format("allowed_{}", n)), target))));
    if (action.tooltip) option.push_back(identifier_assignment("custom_tooltip", conversions.tooltip(*action.tooltip, target)));
    append_to(option, run_and_release(names, n));
    options.push_back(block_assignment("option", std::move(option)));
    lists.localisation.emplace_back(key, plain_text(strip_panel_prefix(action.button(), request.group)));
  }
  options.push_back(cancel_option(names.release));
  lists.events.push_back(picker_event(names.id, 2, "desc", target, std::move(options)));
}

std::vector<std::string> route_buttons(std::span<const GuiAction> actions) {
  std::vector<std::string> out;
  for (const GuiAction& action : actions) out.push_back(action.button());
  return out;
}

}  // namespace

std::expected<ProvinceRoute, std::string> province_route(const PickerRequest& request,
                                                         const PickerConversions& conversions) {
  const RouteNames names = route_names(request);
  // Checked before anything is built, so actions whose ancestor gates differ yield the error and
  // no partial route.
  const auto gate = ancestor_gate(request.actions);
  if (!gate) return std::unexpected(gate.error());

  RouteLists lists;
  add_action_definitions(lists, names, request, conversions, *gate);
  add_slot_definitions(lists, names, request);
  ProvinceRoute route;
  route.buttons = route_buttons(request.actions);
  route.label = decision_title(request.group, route.buttons);
  route.province_trigger = route_province_trigger(conversions);
  add_list_event(lists, names, request, conversions);
  add_localisation(lists, names, request, route.label);
  if (request.actions.size() >= 2) add_action_event(lists, names, request, conversions);
  route.referenced_keys = {"CANCEL"};
  if (request.geography && !request.geography->empty()) {
    Narrowing narrowing = picker_narrowing(names.id, names.release, *request.geography);
    append_to(lists.effects, std::move(narrowing.effects));
    append_to(lists.triggers, std::move(narrowing.triggers));
    append_to(lists.events, std::move(narrowing.events));
    route.referenced_keys.insert(route.referenced_keys.end(), narrowing.keys.begin(), narrowing.keys.end());
    // std::ranges::unique removes adjacent duplicates only, so the keys are sorted first; CANCEL,
    // X, CANCEL ends up as CANCEL, X.
    std::ranges::sort(route.referenced_keys);
    route.referenced_keys.erase(std::ranges::unique(route.referenced_keys).begin(), route.referenced_keys.end());
  }
  // The namespace statement has to stand ahead of the events whose ids use it.
  Statements events = single(identifier_assignment("namespace", names.id));
  append_to(events, std::move(lists.events));
  // Writing statements cannot fail, so the route has no "does not emit" case to report.
  route.files = {{fmt::format("events/{}.txt", names.id), script::emit::emit_statements(events)},
                 {fmt::format("common/scripted_effects/{}.txt", names.id), script::emit::emit_statements(lists.effects)},
                 {fmt::format("common/scripted_triggers/{}.txt", names.id), script::emit::emit_statements(lists.triggers)}};
  route.localisation = std::move(lists.localisation);
  // These four go through the dispatchers, which take no extra parameters and are called with yes,
  // so the decision entry does not have to know the player's slot.
  route.any_trigger = single(identifier_assignment(picker_name(names.id, "any"), "yes"));
  route.mark_effect = single(identifier_assignment(picker_name(names.id, "mark"), "yes"));
  route.route_effect = single(identifier_assignment(picker_name(names.id, "route"), "yes"));
  route.close_effect = single(identifier_assignment(picker_name(names.id, "close"), "yes"));
  return route;
}

}  // namespace kelm::game::eu4::gui::decision::picker
