// The statement shapes of the province picker and the player slots: what the game reads must be
// exactly these keys in exactly this order, and every text must parse back as the same script.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelm/game/eu4/gui/context/scope_rewriter.h"
#include "kelm/game/eu4/gui/decision/picker/picker_builders.h"
#include "kelm/game/eu4/gui/decision/picker/picker_potential.h"
#include "kelm/game/eu4/gui/decision/picker/player_slots.h"
#include "gui_test_support.h"

namespace kelm::game::eu4::gui::decision::picker {
namespace {

using gui::testing::parse_text;
using gui::testing::script_text;

// The text must read back without a diagnostic and print the same.
void expect_parses_back(const std::string& text) {
  const auto [file, diagnostics] = script::parser::parse_clausewitz_content("generated.txt", text);
  // The generated text is streamed into the failure message, because the parser's file name alone
  // would not tell which builder produced it.
  EXPECT_TRUE(diagnostics.empty()) << text;
  // Stricter than the absence of diagnostics: a statement that the parser dropped, reordered or
  // read differently would change the second printing.
  EXPECT_EQ(script_text(file.statements), text);
}

// Wraps a single statement, since `script_text` prints a list. The statement is moved in; an
// initializer list would copy it.
Statements one(script::parser::AstStatement statement) {
  Statements out;
  out.push_back(std::move(statement));
  return out;
}

// Ends each name with a newline, so order and boundaries show in one comparison and an empty list
// gives an empty text.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += name + "\n";
  return out;
}

// Pins the two kinds of range the builders take. Slot ranges include both ends, so {1, 3} gives
// slots 1, 2 and 3. Target ranges leave out the first number, so (0, 2) gives targets 1 and 2, and
// (2, 2) gives nothing.
TEST(PickerBuilders, EdgeCases) {
  // The second and third members form the called name, `p_mark_s`. Each listed parameter is handed
  // on under its own name, so `a` becomes `a = $a$` after the slot.
  const SlotCallDescription ab{{"a", "b"}, "p", "mark"};
  // Without parameters the call passes the slot number and nothing else.
  const SlotCallDescription bare{{}, "p", "mark"};
  const std::vector<std::string> three{"x", "y", "z"};
  const std::vector<std::string> flags{"f1", "f2"};
  // `actual` is filled while the table is being built, so the builders have already run when the
  // loop starts comparing.
  struct Case {
    const char* name;
    std::string actual;
    const char* expected;
  };
  // The opening keyword depends on the absolute position, not on the place in the list: slot 1 or
  // offset 0 writes `if`, anything later `else_if`, so a later part can continue a chain begun
  // elsewhere. Event ids add base, offset and index: base 10 with offset 3 gives `ns.13` for the
  // first name. A slot range whose first number exceeds its last, such as {3, 2}, yields no
  // statements.
  const Case cases[] = {
      {"slot branches over 1-3: if, else_if, else_if", script_text(slot_branches(bare, {1, 3})),
       "if = {\n\tlimit = {\n\t\tROOT = {\n\t\t\thas_country_flag = kelm_gui_player_1\n\t\t}\n\t}\n\tp_mark_s = {\n\t\tslot = 1\n\t}\n}\n"
       "else_if = {\n\tlimit = {\n\t\tROOT = {\n\t\t\thas_country_flag = kelm_gui_player_2\n\t\t}\n\t}\n\tp_mark_s = {\n\t\tslot = 2\n\t}\n}\n"
       "else_if = {\n\tlimit = {\n\t\tROOT = {\n\t\t\thas_country_flag = kelm_gui_player_3\n\t\t}\n\t}\n\tp_mark_s = {\n\t\tslot = 3\n\t}\n}\n"},
      {"slot branches over 2-3 have no if", script_text(slot_branches(bare, {2, 3})),
       "else_if = {\n\tlimit = {\n\t\tROOT = {\n\t\t\thas_country_flag = kelm_gui_player_2\n\t\t}\n\t}\n\tp_mark_s = {\n\t\tslot = 2\n\t}\n}\n"
       "else_if = {\n\tlimit = {\n\t\tROOT = {\n\t\t\thas_country_flag = kelm_gui_player_3\n\t\t}\n\t}\n\tp_mark_s = {\n\t\tslot = 3\n\t}\n}\n"},
      {"slot conditions", script_text(slot_conditions(bare, {1, 1})),
       "AND = {\n\tROOT = {\n\t\thas_country_flag = kelm_gui_player_1\n\t}\n\tp_mark_s = {\n\t\tslot = 1\n\t}\n}\n"},
      {"an empty slot range", script_text(slot_conditions(bare, {3, 2})), ""},
      {"slot call with a and b", script_text(one(slot_call(ab, 2))), "p_mark_s = {\n\tslot = 2\n\ta = $a$\n\tb = $b$\n}\n"},
      {"event branches from offset 0",
       script_text(event_branches(three, {.offset = 0, .base = 10, .prefix = "p", .event_namespace = "ns", .test = "sr"})),
       "if = {\n\tlimit = {\n\t\tp_has_s = {\n\t\t\tslot = $slot$\n\t\t\ttest = sr\n\t\t\tname = x\n\t\t}\n\t}\n\tcountry_event = {\n\t\tid = ns.10\n\t}\n}\n"
       "else_if = {\n\tlimit = {\n\t\tp_has_s = {\n\t\t\tslot = $slot$\n\t\t\ttest = sr\n\t\t\tname = y\n\t\t}\n\t}\n\tcountry_event = {\n\t\tid = ns.11\n\t}\n}\n"
       "else_if = {\n\tlimit = {\n\t\tp_has_s = {\n\t\t\tslot = $slot$\n\t\t\ttest = sr\n\t\t\tname = z\n\t\t}\n\t}\n\tcountry_event = {\n\t\tid = ns.12\n\t}\n}\n"},
      {"event branches continuing at offset 3",
       script_text(event_branches(std::vector<std::string>{"x"},
                                  {.offset = 3, .base = 10, .prefix = "p", .event_namespace = "ns", .test = "r"})),
       "else_if = {\n\tlimit = {\n\t\tp_has_s = {\n\t\t\tslot = $slot$\n\t\t\ttest = r\n\t\t\tname = x\n\t\t}\n\t}\n\tcountry_event = {\n\t\tid = ns.13\n\t}\n}\n"},
      {"visibility triggers over (0, 2)", script_text(target_visibility_triggers("p", "$target$", 0, 2)),
       "p_visible_1 = {\n\ttarget = $target$\n}\np_visible_2 = {\n\ttarget = $target$\n}\n"},
      {"visibility triggers over (2, 2)", script_text(target_visibility_triggers("p", "$target$", 2, 2)), ""},
      {"allowance triggers over (1, 2)", script_text(target_allowance_triggers("p", "t", 1, 2)),
       "p_allowed_2 = {\n\ttarget = t\n}\n"},
      {"slot flag names without leading texts", joined(slot_flag_names("p", {1, 2})),
       "p_slot_1_$slot$\np_slot_2_$slot$\n"},
      {"slot names after leading texts", joined(slot_names("p", {1, 2}, std::vector<std::string>{"lead"})),
       "lead\np_slot_1\np_slot_2\n"},
      {"narrowing option", script_text(one(narrowing_option("p", "sr", "europe_superregion", 1))),
       "option = {\n\tname = europe_superregion\n\ttrigger = {\n\t\tp_has = {\n\t\t\ttest = sr\n\t\t\tname = europe_superregion\n\t\t}\n\t}\n"
       "\tp_narrow = {\n\t\ttest = sr\n\t\tname = europe_superregion\n\t\tlevel = 1\n\t}\n}\n"},
      {"player flag triggers", script_text(player_flag_triggers({31, 32})),
       "has_country_flag = kelm_gui_player_31\nhas_country_flag = kelm_gui_player_32\n"},
      {"province flags set and cleared",
       script_text(province_flag_triggers(flags)) + script_text(clear_province_flag_effects(flags)),
       "has_province_flag = f1\nhas_province_flag = f2\nclr_province_flag = f1\nclr_province_flag = f2\n"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.actual, row.expected);
  }
}

// Covers texts with `$test$` style placeholders and nested blocks, which the parser must accept as
// plain values for the generated files to be readable.
TEST(PickerBuilders, GeneratedScriptParsesBack) {
  const SlotCallDescription call{{"test", "name", "level"}, "p", "narrow"};
  expect_parses_back(script_text(slot_branches(call, {1, 3})));
  expect_parses_back(script_text(slot_conditions(call, {1, 3})));
  expect_parses_back(script_text(one(narrowing_option("p", "sr", "n", 2))));
  expect_parses_back(script_text(player_gate()));
}

// Builds a button feature with one gate of each kind, both owned by the button. The button's name
// also ends the widget path, so an override can be given for it by that name.
Feature picker_feature(const std::string& widget, const std::string& potential) {
  Feature feature;
  feature.widget_path.push_back({"guiButtonType", widget, std::nullopt, true});
  feature.gates.push_back({widget, parse_text("g.txt", potential).statements, context::GateKind::Potential});
  // A marker for the wrong kind of gate. `never_counted` is absent from the expected blocks below,
  // so a trigger gate that leaked into visibility would fail the comparison.
  feature.gates.push_back({widget, parse_text("g.txt", "never_counted = yes").statements, context::GateKind::Trigger});
  return feature;
}

// Follows a change of viewpoint. The gates are written with the province as ROOT and the player as
// FROM, while the result is tested from a province scope inside the player's script. So `tag =
// FROM` turns into `tag = ROOT`, and a `ROOT = { ... }` block dissolves into its contents because
// the province is already the current scope.
TEST(PickerBuilders, PotentialBlocksRebindRootToTheProvince) {
  const context::ScriptedDefinitions definitions;
  // Gates of the surrounding panel. They come first in a button's AND block, followed by the
  // button's own gates.
  const std::vector<Gate> shared{{"panel", parse_text("g.txt", "owner = { tag = FROM }").statements,
                                  context::GateKind::Potential}};
  // `b2` uses ROOT inside `FRA` inside `every_country`, where the province can no longer be named
  // by a simple rewrite. `b1` and `b3` can be converted.
  const Feature features[] = {picker_feature("b1", "ROOT = { is_capital = yes }"),
                              picker_feature("b2", "every_country = { FRA = { a = ROOT } }"),
                              picker_feature("b3", "is_city = yes")};
  GuiOverrides overrides;
  {
    // Each step gets a new rewriter, so nothing that an earlier conversion left in it can affect
    // the next. `overrides` is shared between the steps and stays empty until the last one.
    context::ScopeRewriter rewriter(definitions, {}, std::nullopt);
    const PotentialBlocks result = picker_potential_blocks(std::span(features).first(1), shared, "m", overrides, rewriter);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(script_text(result.blocks), "AND = {\n\towner = {\n\t\ttag = ROOT\n\t}\n\tis_capital = yes\n}\n");
  }
  {
    SCOPED_TRACE("ROOT two scopes deep: no block from there on");
    context::ScopeRewriter rewriter(definitions, {}, std::nullopt);
    // Conversion stops at `b2`: the block of `b1` is kept, and `b3` gets none although it would
    // convert on its own. A caller has to look at `failed`, since the list alone does not show
    // that it is incomplete.
    const PotentialBlocks result = picker_potential_blocks(features, {}, "m", overrides, rewriter);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(script_text(result.blocks), "AND = {\n\tis_capital = yes\n}\n");
  }
  {
    SCOPED_TRACE("an override replaces the gates of its mod and button and is still rebound");
    // Replaces the shared panel gate as well as the button's own, so the first expected block has
    // no `tag = ROOT`. The override text uses the same viewpoint as the gates, which is why its
    // FROM is written as ROOT.
    overrides.add_visibility("m", "b2", "owner = { has_country_flag = x } FROM = { ai = no }");
    // Registered under another mod, so it must leave `b3` of mod `m` with the shared gate and
    // `is_city`.
    overrides.add_visibility("other", "b3", "never = yes");
    context::ScopeRewriter rewriter(definitions, {}, std::nullopt);
    // The same `b2` that failed above now succeeds, because its override takes the place of the
    // gate that could not be rebound.
    const PotentialBlocks result = picker_potential_blocks(std::span(features).last(2), shared, "m", overrides, rewriter);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(script_text(result.blocks),
              "AND = {\n\towner = {\n\t\thas_country_flag = x\n\t}\n\tROOT = {\n\t\tai = no\n\t}\n}\n"
              "AND = {\n\towner = {\n\t\ttag = ROOT\n\t}\n\tis_city = yes\n}\n");
  }
}

// Checks both ends of the numbering, 1 and 32, because the flags and the dispatchers must agree on
// the same set of player numbers.
TEST(PlayerSlots, GateAndDispatchers) {
  const Statements gate = player_gate();
  ASSERT_EQ(gate.size(), 1u);
  EXPECT_EQ(gate[0].key(), "if");
  const auto body = gate[0].value().items();
  // One `limit` followed by 32 branches, one for each player number.
  ASSERT_EQ(body.size(), 33u);
  const std::string limit = script_text(Statements(body.begin(), body.begin() + 1));
  // The newline in the searched text matters: without it, number 1 would also be found inside
  // `kelm_gui_player_10`.
  for (int n = 1; n <= 32; ++n)
    EXPECT_NE(limit.find(fmt::format("has_country_flag = kelm_gui_player_{}\n", n)), std::string::npos) << n;
  EXPECT_EQ(limit.find("kelm_gui_player_33"), std::string::npos);
  // A branch tests the global flag to see whether the number is free, then sets it both globally
  // and on the country. The global flag keeps others from taking the number, and the country flag
  // tells who holds it.
  EXPECT_EQ(script_text(Statements(body.begin() + 1, body.begin() + 2)),
            "if = {\n\tlimit = {\n\t\tNOT = {\n\t\t\thas_global_flag = kelm_gui_player_1\n\t\t}\n\t}\n"
            "\tset_global_flag = kelm_gui_player_1\n\tset_country_flag = kelm_gui_player_1\n}\n");
  // The `limit` sits at index 0, so the index of a branch equals its player number: `body[2]`
  // belongs to player 2 and `body[32]` to player 32.
  for (std::size_t i = 2; i < body.size(); ++i) {
    EXPECT_EQ(body[i].key(), "else_if");
    EXPECT_NE(script_text(Statements(body.begin() + i, body.begin() + i + 1)).find(fmt::format("kelm_gui_player_{}\n", i)),
              std::string::npos);
  }

  const std::vector<std::string> narrow{"test", "name", "level"};
  // In the effect form the 32 branches are direct children, one if/else_if chain. `id_narrow`
  // finds the player's number and calls `id_narrow_s` with it.
  const auto effect = slot_dispatcher("id", "narrow", narrow, DispatcherForm::Effect);
  EXPECT_EQ(effect.key(), "id_narrow");
  ASSERT_EQ(effect.value().items().size(), 32u);
  // Index 31 is the last branch, slot 32. It also shows the parameters handed on in the order
  // given, after the slot.
  EXPECT_EQ(script_text(Statements(effect.value().items().begin() + 31, effect.value().items().end())),
            "else_if = {\n\tlimit = {\n\t\tROOT = {\n\t\t\thas_country_flag = kelm_gui_player_32\n\t\t}\n\t}\n"
            "\tid_narrow_s = {\n\t\tslot = 32\n\t\ttest = $test$\n\t\tname = $name$\n\t\tlevel = $level$\n\t}\n}\n");

  // In the trigger form the branches sit in a single OR. Statements side by side in a trigger must
  // hold together, and no country would carry 32 different player flags.
  const auto trigger = slot_dispatcher("id", "any", {}, DispatcherForm::Trigger);
  EXPECT_EQ(trigger.key(), "id_any");
  ASSERT_EQ(trigger.value().items().size(), 1u);
  const auto& any = trigger.value().items()[0];
  EXPECT_EQ(any.key(), "OR");
  ASSERT_EQ(any.value().items().size(), 32u);
  EXPECT_EQ(script_text(Statements(any.value().items().begin(), any.value().items().begin() + 1)),
            "AND = {\n\tROOT = {\n\t\thas_country_flag = kelm_gui_player_1\n\t}\n\tid_any_s = {\n\t\tslot = 1\n\t}\n}\n");
  expect_parses_back(script_text(one(effect)) + script_text(one(trigger)));
}

}  // namespace
}  // namespace kelm::game::eu4::gui::decision::picker
