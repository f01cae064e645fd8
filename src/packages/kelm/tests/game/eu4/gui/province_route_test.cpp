// The province picker's generated script: read back as script, its definitions as the game must
// see them, its events and localisation complete for one or several actions, with and without
// the map's geography.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kelm/game/eu4/gui/decision/decision_identifiers.h"
#include "kelm/game/eu4/gui/decision/picker/picker_narrowing.h"
#include "kelm/game/eu4/gui/decision/picker/province_route.h"
#include "gui_test_support.h"

namespace kelm::game::eu4::gui::decision::picker {
namespace {

using gui::testing::parse_text;
using gui::testing::script_text;
using context::GateKind;

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// replaced again. `from` must not be empty, since an empty text is found at every position and the
// loop would keep matching.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Parses the text on the spot, so the tests can write gates as script. The owner is the widget
// that the gate belongs to.
Gate route_gate(const std::string& owner, const char* text, GateKind kind) {
  return {owner, parse_text("g.txt", text).statements, kind};
}

// Builds an action with three conditions in a fixed order: the panel's visibility, the button's
// visibility, and the button's allowance. The first is the same for every action made here, which
// grouping requires.
GuiAction route_action(const std::string& button, const char* visible, const char* allowed, const char* effect,
                       std::optional<std::string> tooltip = std::nullopt) {
  GuiAction action;
  action.name = button;
  action.widget_path = {"provinceview", "panel_window", button};
  action.conditions = {route_gate("panel_window", "is_city = yes", GateKind::Potential),
                       route_gate(button, visible, GateKind::Potential), route_gate(button, allowed, GateKind::Trigger)};
  action.effect = parse_text("e.txt", effect).statements;
  // An absent tooltip stays absent, and the option for such an action has no `custom_tooltip`
  // line.
  action.tooltip = std::move(tooltip);
  return action;
}

// Marks what went through which conversion, so the tests see each statement list's origin.
PickerConversions marking_conversions(std::optional<Statements> province_blocks = Statements{}) {
  // Each conversion leaves a visible trace in its output. The default for `province_blocks` is a
  // present but empty list, which is not the same as `nullopt`: the first still yields a province
  // trigger, the second yields none.
  PickerConversions conversions;
  conversions.convert = [](GateKind kind, std::span<const script::parser::AstStatement> statements,
                           std::span<const std::string> targets) {
    Statements out(statements.begin(), statements.end());
    // Appends the kind as a number and the count of targets. `converted_0 = 12` therefore means a
    // potential gate converted with twelve targets, `converted_1` a trigger gate and `converted_2`
    // an effect. The numbers follow the order of the enum, so reordering it changes the expected
    // texts.
    out.push_back(parse_text("c.txt", fmt::format("converted_{} = {}", static_cast<int>(kind), targets.size())).statements[0]);
    return out;
  };
  // Captured by copy, because the function object outlives this function's parameter.
  conversions.province_blocks = [province_blocks] { return province_blocks; };
  // Joins text and target with `@`, so an expected `build_tt@ID_slot_1` shows which target a
  // tooltip was written for.
  conversions.tooltip = [](std::string_view text, std::string_view target) { return fmt::format("{}@{}", text, target); };
  return conversions;
}

// The three generated files as statement lists, copied so that they outlive the parse results.
// `id` is the real picker id, which the helpers below swap for `ID` to keep the expected texts
// readable.
struct ParsedRoute {
  std::string id;
  std::vector<script::parser::AstStatement> events, effects, triggers;
};

// Parses the three files back, none with a diagnostic; the picker's id read as "ID".
ParsedRoute parsed_files(const ProvinceRoute& route) {
  // This function returns a value, so it cannot use a fatal assertion. The loop therefore checks
  // its own bounds in case the count is wrong.
  EXPECT_EQ(route.files.size(), 3u);
  ParsedRoute out;
  // Must match the order in which the route lists its files: events, effects, triggers.
  std::vector<script::parser::AstStatement>* lists[] = {&out.events, &out.effects, &out.triggers};
  for (std::size_t i = 0; i < route.files.size() && i < 3; ++i) {
    const auto [file, diagnostics] = script::parser::parse_clausewitz_content(route.files[i].first, route.files[i].second);
    EXPECT_TRUE(diagnostics.empty()) << route.files[i].first;
    // Printing the parsed file must give back the generated text exactly, so the generator writes
    // the same layout as the printer.
    EXPECT_EQ(script_text(file.statements), route.files[i].second);
    *lists[i] = file.statements;
  }
  // The events file opens with `namespace = <id>`, and its value is the picker's id. If no events
  // were read, the id stays empty.
  if (!out.events.empty()) out.id = std::string(out.events[0].value().scalar().text());
  return out;
}

// Keeps order and duplicates, so comparing the result checks the sequence of definitions as well
// as their presence.
std::vector<std::string> keys_of(const std::vector<script::parser::AstStatement>& statements) {
  std::vector<std::string> out;
  for (const auto& statement : statements) out.emplace_back(statement.key());
  return out;
}

// Finds a definition by the part of its name after the id and returns it printed with `ID` in
// place of the real one. If there is none, it returns a text starting with `missing`, so the
// comparison fails with the looked-for name in its message.
std::string definition(const ParsedRoute& parsed, const std::vector<script::parser::AstStatement>& list,
                       const std::string& name_after_id) {
  const std::string name = parsed.id + name_after_id;
  for (const auto& statement : list)
    if (statement.key() == name) return replaced(script_text({statement}), parsed.id, "ID");
  return "missing " + name;
}

// The opposite direction to `definition`: expected names written with `ID` are given the real id
// before they are compared with parsed keys.
std::vector<std::string> with_id(const std::vector<std::string>& names, const std::string& id) {
  std::vector<std::string> out;
  for (const std::string& name : names) out.push_back(replaced(name, "ID", id));
  return out;
}

// The smallest picker: one action, no panel and no geography. It pins the full set of definitions,
// which the later tests extend.
TEST(ProvinceRoute, OneActionWithoutGroup) {
  const GuiAction actions[] = {route_action("panel_build", "has_port = yes", "owner = { adm = 3 }", "add_base_tax = 1",
                                            "build_tt")};
  // The quotes in the mod name are there for the title check below. `shared` is the prefix of the
  // release effect, which the events call as `shared_release`.
  const PickerRequest request{actions, std::nullopt, "mod", "My \"Mod\"", nullptr, "shared"};
  const auto route = province_route(request, marking_conversions());
  ASSERT_TRUE(route.has_value()) << route.error();
  const ParsedRoute parsed = parsed_files(*route);
  // Without a panel the id comes from the button's name and its widget path; with one, the panel's
  // window and path are used instead.
  EXPECT_EQ(parsed.id, stable_decision_id("mod", "panel_build", actions[0].widget_path));
  EXPECT_EQ(route->files[0].first, fmt::format("events/{}.txt", parsed.id));
  EXPECT_EQ(route->files[1].first, fmt::format("common/scripted_effects/{}.txt", parsed.id));
  EXPECT_EQ(route->files[2].first, fmt::format("common/scripted_triggers/{}.txt", parsed.id));

  // The definitions for single actions come first, then the `_s` forms that take a slot number,
  // then the plain names that find the player's slot and call those forms.
  EXPECT_EQ(keys_of(parsed.triggers), with_id({"ID_visible_1", "ID_allowed_1", "ID_any_s", "ID_unlisted_s", "ID_in_slot_s",
                                               "ID_any", "ID_unlisted", "ID_in_slot"}, parsed.id));
  EXPECT_EQ(keys_of(parsed.effects), with_id({"ID_run_1", "ID_mark_s", "ID_route_s", "ID_fill_s", "ID_close_s", "ID_mark",
                                              "ID_route", "ID_fill", "ID_close"}, parsed.id));
  // A single action needs no event to choose between actions, and without geography there is
  // nothing to narrow by, so the list event stands alone.
  EXPECT_EQ(keys_of(parsed.events), (std::vector<std::string>{"namespace", "country_event"}));

  // Each gate is followed by its own marker, which shows that gates are converted one by one, the
  // panel's before the button's.
  EXPECT_EQ(definition(parsed, parsed.triggers, "_visible_1"),
            "ID_visible_1 = {\n\tevent_target:$target$ = {\n\t\tis_city = yes\n\t\tconverted_0 = 12\n"
            "\t\thas_port = yes\n\t\tconverted_0 = 12\n\t}\n}\n");
  // Repeats both visibility gates and adds the trigger gate, so a province that is allowed is also
  // visible.
  EXPECT_EQ(definition(parsed, parsed.triggers, "_allowed_1"),
            "ID_allowed_1 = {\n\tevent_target:$target$ = {\n\t\tis_city = yes\n\t\tconverted_0 = 12\n"
            "\t\thas_port = yes\n\t\tconverted_0 = 12\n\t\towner = {\n\t\t\tadm = 3\n\t\t}\n\t\tconverted_1 = 12\n\t}\n}\n");
  // The allowance is tested again around the effect itself, so running the action on a province
  // that does not meet it changes nothing.
  EXPECT_EQ(definition(parsed, parsed.effects, "_run_1"),
            "ID_run_1 = {\n\tevent_target:$target$ = {\n\t\tif = {\n\t\t\tlimit = {\n\t\t\t\tID_allowed_1 = {\n"
            "\t\t\t\t\ttarget = $target$\n\t\t\t\t}\n\t\t\t}\n\t\t\tadd_base_tax = 1\n\t\t\tconverted_2 = 12\n\t\t}\n\t}\n}\n");
  // The visibility trigger takes the name of a saved target, not a scope. Each province is
  // therefore saved as `ID_probe` before it is tested, and gets the candidate flag of this
  // player's slot if any action is visible there.
  EXPECT_EQ(definition(parsed, parsed.effects, "_mark_s"),
            "ID_mark_s = {\n\tevery_province = {\n\t\tsave_event_target_as = ID_probe\n\t\tif = {\n\t\t\tlimit = {\n"
            "\t\t\t\tOR = {\n\t\t\t\t\tID_visible_1 = {\n\t\t\t\t\t\ttarget = ID_probe\n\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}\n"
            "\t\t\tset_province_flag = ID_cand_$slot$\n\t\t}\n\t}\n}\n");
  // An amount of 11 under NOT means at most ten candidates, as many as the list event has places
  // for. They are filled in and listed at once. Without geography the `else` branch does the same,
  // since a longer list cannot be narrowed and is paged through instead.
  EXPECT_EQ(definition(parsed, parsed.effects, "_route_s"),
            "ID_route_s = {\n\tif = {\n\t\tlimit = {\n\t\t\tNOT = {\n\t\t\t\tcalc_true_if = {\n\t\t\t\t\tall_province = {\n"
            "\t\t\t\t\t\thas_province_flag = ID_cand_$slot$\n\t\t\t\t\t}\n\t\t\t\t\tamount = 11\n\t\t\t\t}\n\t\t\t}\n\t\t}\n"
            "\t\tID_fill_s = {\n\t\t\tslot = $slot$\n\t\t}\n\t\tcountry_event = {\n\t\t\tid = ID.1\n\t\t}\n\t}\n"
            "\telse = {\n\t\tID_fill_s = {\n\t\t\tslot = $slot$\n\t\t}\n\t\tcountry_event = {\n\t\t\tid = ID.1\n\t\t}\n\t}\n}\n");
  // The flag name joins the place in the list and the player's slot: place 1 for player slot 2 is
  // `ID_slot_1_2`. Two players can thus use the picker without sharing flags.
  EXPECT_EQ(definition(parsed, parsed.triggers, "_in_slot_s"),
            "ID_in_slot_s = {\n\thas_province_flag = ID_slot_$index$_$slot$\n}\n");
  // Closing has to find provinces by any flag that the picker may have left: candidate, already
  // listed, or a place in the list. Flags left behind would show up the next time it is opened.
  const std::string close = definition(parsed, parsed.effects, "_close_s");
  EXPECT_NE(close.find("has_province_flag = ID_cand_$slot$\n\t\t\t\thas_province_flag = ID_listed_$slot$\n"
                       "\t\t\t\thas_province_flag = ID_slot_1_$slot$\n"), std::string::npos) << close;
  // The closing brace is part of the searched text, so clearing the three level flags must come
  // last.
  EXPECT_NE(close.find("clr_country_flag = ID_level_1\n\tclr_country_flag = ID_level_2\n\tclr_country_flag = ID_level_3\n}"),
            std::string::npos) << close;

  // The statement at index 0 is the namespace, so the list event is at index 1.
  const auto list_event = parsed.events[1].value().items();
  std::vector<std::string> event_keys;
  for (const auto& statement : list_event) event_keys.emplace_back(statement.key());
  // Ten places, one option for more provinces and one to cancel.
  EXPECT_EQ(std::ranges::count(event_keys, "option"), 12);
  // Seven statements are the six header lines and the first option. Its trigger asks whether the
  // target was saved before entering it, as a short list leaves places unused. When chosen, the
  // province is saved as `ID_target` first, because the action reads it from there, and the
  // release comes last.
  EXPECT_EQ(replaced(script_text(Statements(list_event.begin(), list_event.begin() + 7)), parsed.id, "ID"),
            "id = ID.1\ntitle = ID_title\ndesc = ID_list_desc\npicture = DIPLOMACY_eventPicture\n"
            "is_triggered_only = yes\ngoto = ID_slot_1\n"
            "option = {\n\tname = ID_slot_1_name\n\ttrigger = {\n\t\thas_saved_event_target = ID_slot_1\n"
            "\t\tevent_target:ID_slot_1 = {\n\t\t\tID_in_slot = {\n\t\t\t\tindex = 1\n\t\t\t}\n"
            "\t\t\tID_allowed_1 = {\n\t\t\t\ttarget = ID_slot_1\n\t\t\t}\n\t\t}\n\t}\n"
            "\tevent_target:ID_slot_1 = {\n\t\tsave_event_target_as = ID_target\n\t}\n"
            "\tcustom_tooltip = build_tt@ID_slot_1\n\tID_run_1 = {\n\t\ttarget = ID_target\n\t}\n\tshared_release = yes\n}\n");
  // The option for more appears while candidates remain unlisted, refills the places and opens the
  // same event again. Cancelling runs the release and nothing else.
  EXPECT_EQ(replaced(script_text(Statements(list_event.end() - 2, list_event.end())), parsed.id, "ID"),
            "option = {\n\tname = ID_more\n\ttrigger = {\n\t\tID_unlisted = yes\n\t}\n\tID_fill = yes\n"
            "\tcountry_event = {\n\t\tid = ID.1\n\t}\n}\noption = {\n\tname = CANCEL\n\tshared_release = yes\n}\n");

  ASSERT_EQ(route->localisation.size(), 16u);
  // Double quotes delimit a value in a localisation file, so those in the mod's name are written
  // as single quotes: `My "Mod"` becomes `My 'Mod'`.
  EXPECT_EQ(route->localisation[0], std::make_pair(parsed.id + "_title", std::string("My 'Mod'::panel_build")));
  // The name is looked up by the game from the saved target, so one key serves whatever province
  // fills the place.
  EXPECT_EQ(route->localisation[15], std::make_pair(parsed.id + "_slot_10_name", fmt::format("[{}_slot_10.GetName]", parsed.id)));
  EXPECT_EQ(route->referenced_keys, std::vector<std::string>{"CANCEL"});
  EXPECT_EQ(route->buttons, std::vector<std::string>{"panel_build"});
  EXPECT_EQ(route->label, "panel_build");
  EXPECT_EQ(replaced(script_text(route->any_trigger) + script_text(route->mark_effect) + script_text(route->route_effect) +
                         script_text(route->close_effect), parsed.id, "ID"),
            "ID_any = yes\nID_mark = yes\nID_route = yes\nID_close = yes\n");
  ASSERT_TRUE(route->province_trigger.has_value());
  // An empty list of blocks still gives a trigger, with an empty OR. Only `nullopt` leaves it out,
  // as a later test shows.
  EXPECT_EQ(script_text(*route->province_trigger), "any_province = {\n\tOR = {\n\t}\n}\n");
}

// A second action adds a step: the list event now leads to a choice event, and the action runs
// from there.
TEST(ProvinceRoute, TwoActionsWithAGroup) {
  const GuiAction actions[] = {route_action("panel_build", "has_port = yes", "a = b", "x = y", "tt"),
                               route_action("panel_raze", "is_city = no", "c = d", "z = w")};
  const Panel group{"interface/p.gui", {"provinceview", "panel_window"}};
  const PickerRequest request{actions, group, "mod", "Mod", nullptr, "shared"};
  // Two ready-made blocks, so the check at the end shows them placed in the OR unchanged and in
  // order.
  Statements blocks = parse_text("p.txt", "AND = { a = b } AND = { c = d }").statements;
  const auto route = province_route(request, marking_conversions(blocks));
  ASSERT_TRUE(route.has_value()) << route.error();
  const ParsedRoute parsed = parsed_files(*route);
  // The grouped picker takes its id from the panel, not from one of its buttons.
  EXPECT_EQ(parsed.id, stable_decision_id("mod", "panel_window", group.names));
  ASSERT_EQ(parsed.events.size(), 3u);  // namespace, list, action choice
  EXPECT_EQ(route->label, "panel");
  EXPECT_EQ(route->buttons, (std::vector<std::string>{"panel_build", "panel_raze"}));
  ASSERT_EQ(route->localisation.size(), 18u);
  // Option labels drop the part shared with the panel's label: `panel_build` in `panel` reads
  // `build`.
  EXPECT_EQ(route->localisation[16], std::make_pair(parsed.id + "_option_1", std::string("build")));
  EXPECT_EQ(route->localisation[17], std::make_pair(parsed.id + "_option_2", std::string("raze")));
  // Each option is gated by its own action's allowance on the chosen province. The second has no
  // `custom_tooltip`, as `panel_raze` was built without one. All three options end with the
  // release, since the picker is finished after any of them.
  EXPECT_EQ(replaced(script_text({parsed.events[2]}), parsed.id, "ID"),
            "country_event = {\n\tid = ID.2\n\ttitle = ID_title\n\tdesc = ID_desc\n\tpicture = DIPLOMACY_eventPicture\n"
            "\tis_triggered_only = yes\n\tgoto = ID_target\n"
            "\toption = {\n\t\tname = ID_option_1\n\t\ttrigger = {\n\t\t\tID_allowed_1 = {\n\t\t\t\ttarget = ID_target\n\t\t\t}\n\t\t}\n"
            "\t\tcustom_tooltip = tt@ID_target\n\t\tID_run_1 = {\n\t\t\ttarget = ID_target\n\t\t}\n\t\tshared_release = yes\n\t}\n"
            "\toption = {\n\t\tname = ID_option_2\n\t\ttrigger = {\n\t\t\tID_allowed_2 = {\n\t\t\t\ttarget = ID_target\n\t\t\t}\n\t\t}\n"
            "\t\tID_run_2 = {\n\t\t\ttarget = ID_target\n\t\t}\n\t\tshared_release = yes\n\t}\n"
            "\toption = {\n\t\tname = CANCEL\n\t\tshared_release = yes\n\t}\n}\n");
  // Six header statements come before the options, so index 6 is the first place in the list.
  const std::string first_slot = replaced(script_text({parsed.events[1].value().items()[6]}), parsed.id, "ID");
  // A province can be picked as soon as one of the actions is allowed there; the choice event then
  // hides those that are not.
  EXPECT_NE(first_slot.find("\t\t\tOR = {\n\t\t\t\tID_allowed_1 = {\n\t\t\t\t\ttarget = ID_slot_1\n\t\t\t\t}\n"
                            "\t\t\t\tID_allowed_2 = {\n\t\t\t\t\ttarget = ID_slot_1\n"), std::string::npos) << first_slot;
  // The option ends by opening the choice event and does not release, because `ID_target` is still
  // needed there.
  EXPECT_NE(first_slot.find("\tcountry_event = {\n\t\tid = ID.2\n\t}\n}"), std::string::npos) << first_slot;
  ASSERT_TRUE(route->province_trigger.has_value());
  EXPECT_EQ(script_text(*route->province_trigger),
            "any_province = {\n\tOR = {\n\t\tAND = {\n\t\t\ta = b\n\t\t}\n\t\tAND = {\n\t\t\tc = d\n\t\t}\n\t}\n}\n");
}

TEST(ProvinceRoute, RefusalsAndAbsentProvinceTrigger) {
  GuiAction actions[] = {route_action("panel_a", "a = b", "c = d", "e = f"), route_action("panel_b", "a = b", "c = d", "e = f")};
  // Replaces the panel's gate of the second action, leaving the two actions different in that
  // condition.
  actions[1].conditions[0] = route_gate("panel_window", "is_city = no", GateKind::Potential);
  const PickerRequest differing{actions, std::nullopt, "mod", "Mod", nullptr, "shared"};
  const auto refused = province_route(differing, marking_conversions());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "grouped actions do not share their ancestor gates");

  // The first action alone has no other to disagree with, so the same array gives an accepted
  // request.
  const PickerRequest single{std::span(actions).first(1), std::nullopt, "mod", "Mod", nullptr, "shared"};
  const auto untested = province_route(single, marking_conversions(std::nullopt));
  ASSERT_TRUE(untested.has_value());
  // A missing province test does not refuse the route; the picker is still built, without the
  // trigger.
  EXPECT_FALSE(untested->province_trigger.has_value());
}

// Event numbers of the events after the picker's own (namespace, list).
std::vector<std::string> narrowing_event_ids(const ParsedRoute& parsed) {
  std::vector<std::string> out;
  // Skips the namespace and the list event. With the single action used by the callers there is no
  // choice event, so what remains are the narrowing events.
  for (std::size_t i = 2; i < parsed.events.size(); ++i)
    out.push_back(replaced(std::string(parsed.events[i].value().items()[0].value().scalar().text()), parsed.id, "ID"));
  return out;
}

// Checks which narrowing events each shape of geography brings. With superregions the player goes
// from superregion to region to area; without them the choice starts at regions.
TEST(ProvinceRoute, NarrowingByGeography) {
  const GuiAction actions[] = {route_action("panel_a", "a = b", "c = d", "e = f")};
  // `events` holds the ids after the list event, in file order. `referenced` is sorted, with
  // capitals before small letters, so `CANCEL` leads.
  struct Case {
    const char* name;
    Geography geography;
    std::vector<std::string> events;
    std::vector<std::string> referenced;
  };
  // The first choice is number 3, superregions count from 10 and regions from 200, so two regions
  // give 200 and 201. A superregion without members still gets its event. An area listed under two
  // regions is offered in both events but referenced once.
  const Case cases[] = {
      {"superregions and regions",
       {{{"europe_superregion", {"france_region", "iberia_region"}}},
        {{"france_region", {"ile_area", "loire_area"}}, {"iberia_region", {"castile_area"}}}},
       {"ID.3", "ID.10", "ID.200", "ID.201"},
       {"CANCEL", "castile_area", "europe_superregion", "france_region", "iberia_region", "ile_area", "loire_area"}},
      {"regions only", {{}, {{"france_region", {"ile_area"}}}}, {"ID.3", "ID.200"}, {"CANCEL", "france_region", "ile_area"}},
      {"a superregion without members", {{{"empty_superregion", {}}}, {}}, {"ID.3", "ID.10"}, {"CANCEL", "empty_superregion"}},
      {"an area under two regions", {{}, {{"a_region", {"shared_area"}}, {"b_region", {"shared_area"}}}},
       {"ID.3", "ID.200", "ID.201"}, {"CANCEL", "a_region", "b_region", "shared_area"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const PickerRequest request{actions, std::nullopt, "mod", "Mod", &row.geography, "shared"};
    const auto route = province_route(request, marking_conversions());
    ASSERT_TRUE(route.has_value());
    const ParsedRoute parsed = parsed_files(*route);
    EXPECT_EQ(narrowing_event_ids(parsed), row.events);
    EXPECT_EQ(route->referenced_keys, row.referenced);
    // The narrowing definitions are added after those of the plain picker, so their dispatchers
    // close both files.
    EXPECT_EQ(keys_of(parsed.effects).back(), parsed.id + "_narrow");
    EXPECT_EQ(keys_of(parsed.triggers).back(), parsed.id + "_has");
  }
}

// Follows the narrowing loop: routing opens a choice, the choice narrows the candidates and raises
// the level, and routing runs again until the list can be shown.
TEST(ProvinceRoute, NarrowingScript) {
  const GuiAction actions[] = {route_action("panel_a", "a = b", "c = d", "e = f")};
  // The region is named by its superregion but missing from the region table, so there is a
  // superregion event and no region event.
  const Geography geography{{{"europe_superregion", {"france_region"}}}, {}};
  const PickerRequest request{actions, std::nullopt, "mod", "Mod", &geography, "shared"};
  const auto route = province_route(request, marking_conversions());
  ASSERT_TRUE(route.has_value());
  const ParsedRoute parsed = parsed_files(*route);
  const std::string routing = definition(parsed, parsed.effects, "_route_s");
  // The places are filled before the event opens, because its options test the saved targets.
  const std::string fill = "ID_fill_s = {\n\t\t\tslot = $slot$\n\t\t}\n\t\tcountry_event = {\n\t\t\tid = ID.1\n\t\t}\n";
  // Level 3 is tested before level 2, since narrowing sets a level flag without clearing the lower
  // ones and more than one may be set. With no region to offer, the level 2 branch consists of its
  // `else`, which moves on to level 3.
  EXPECT_NE(routing.find("\telse_if = {\n\t\tlimit = {\n\t\t\thas_country_flag = ID_level_3\n\t\t}\n\t\t" + fill + "\t}\n"
                         "\telse_if = {\n\t\tlimit = {\n\t\t\thas_country_flag = ID_level_2\n\t\t}\n"
                         "\t\telse = {\n\t\t\tset_country_flag = ID_level_3\n"),
            std::string::npos)
      << routing;
  // A superregion's event is opened when some remaining candidate lies in it, tested with the slot
  // form because the player's slot is already known here.
  EXPECT_NE(routing.find("\t\tif = {\n\t\t\tlimit = {\n\t\t\t\tID_has_s = {\n\t\t\t\t\tslot = $slot$\n\t\t\t\t\ttest = superregion\n"
                         "\t\t\t\t\tname = europe_superregion\n\t\t\t\t}\n\t\t\t}\n\t\t\tcountry_event = {\n\t\t\t\tid = ID.10\n"),
            std::string::npos)
      << routing;
  // With no level set yet, the first choice opens. This is the way in for a list of more than ten.
  EXPECT_NE(routing.find("\telse = {\n\t\tcountry_event = {\n\t\t\tid = ID.3\n\t\t}\n\t}\n}\n"), std::string::npos) << routing;
  // Removes the candidate flag from provinces outside the chosen place: with `region` and
  // `france_region`, those in France stay. The level is set before routing again, because routing
  // reads it to decide the next step.
  EXPECT_EQ(definition(parsed, parsed.effects, "_narrow_s"),
            "ID_narrow_s = {\n\tevery_province = {\n\t\tlimit = {\n\t\t\thas_province_flag = ID_cand_$slot$\n\t\t\tNOT = {\n"
            "\t\t\t\t$test$ = $name$\n\t\t\t}\n\t\t}\n\t\tclr_province_flag = ID_cand_$slot$\n\t}\n"
            "\tset_country_flag = ID_level_$level$\n\tID_route_s = {\n\t\tslot = $slot$\n\t}\n}\n");
  EXPECT_EQ(definition(parsed, parsed.triggers, "_has_s"),
            "ID_has_s = {\n\tany_province = {\n\t\thas_province_flag = ID_cand_$slot$\n\t\t$test$ = $name$\n\t}\n}\n");
  // Index 3 follows the namespace, the list and the first choice. Picking a region narrows and
  // sets level 2, while `ID_all` keeps the candidates and sets level 3, so routing goes straight
  // to the list.
  EXPECT_EQ(replaced(script_text({parsed.events[3]}), parsed.id, "ID"),
            "country_event = {\n\tid = ID.10\n\ttitle = ID_title\n\tdesc = ID_narrow_desc\n\tpicture = DIPLOMACY_eventPicture\n"
            "\tis_triggered_only = yes\n\toption = {\n\t\tname = france_region\n\t\ttrigger = {\n\t\t\tID_has = {\n"
            "\t\t\t\ttest = region\n\t\t\t\tname = france_region\n\t\t\t}\n\t\t}\n\t\tID_narrow = {\n\t\t\ttest = region\n"
            "\t\t\tname = france_region\n\t\t\tlevel = 2\n\t\t}\n\t}\n\toption = {\n\t\tname = ID_all\n"
            "\t\tset_country_flag = ID_level_3\n\t\tID_route = yes\n\t}\n\toption = {\n\t\tname = CANCEL\n"
            "\t\tshared_release = yes\n\t}\n}\n");
}

// Superregion events count up from 10, so more than 190 of them would run into the region events
// at 200. The region base then moves up to the first free number.
TEST(ProvinceRoute, RegionEventsStayClearOfManySuperregions) {
  EXPECT_EQ(region_event_base(0), 200u);
  EXPECT_EQ(region_event_base(190), 200u);
  // The 191 superregions take 10 to 200, which leaves 201 for the first region.
  EXPECT_EQ(region_event_base(191), 201u);
  const GuiAction actions[] = {route_action("panel_a", "a = b", "c = d", "e = f")};
  Geography geography;
  // Five more than fit below 200. They have no members, which still gives each of them an event.
  for (int k = 0; k < 195; ++k) geography.superregions.push_back({fmt::format("s{}_superregion", k), {}});
  geography.regions.push_back({"r_region", {"a_area"}});
  const PickerRequest request{actions, std::nullopt, "mod", "Mod", &geography, "shared"};
  const auto route = province_route(request, marking_conversions());
  ASSERT_TRUE(route.has_value());
  const std::vector<std::string> ids = narrowing_event_ids(parsed_files(*route));
  // The first choice, 195 superregions and one region.
  EXPECT_EQ(ids.size(), 1u + 195u + 1u);
  // A set drops repeated ids, so equal sizes mean that no number was used twice.
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
  // Superregions take 10 to 204, so the single region gets 205.
  EXPECT_EQ(ids.back(), "ID.205");
}

}  // namespace
}  // namespace kelm::game::eu4::gui::decision::picker
