// The scope analysis of a GUI action: scope words, iterators, literal keys, saved targets,
// scripted calls with their notes, and the limits on expansion work.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kelm/game/eu4/gui/context/action_context.h"
#include "gui_test_support.h"

namespace kelm::game::eu4::gui::context {
namespace {

using testing::observation_texts;
using testing::parse_text;

// Each row gives a host, some scripted effects and one block of statements, and states what the
// analysis must record. analyse_action_case collects the definitions, parses the block, passes it
// to a fresh ActionContext and copies the results out. Observations are compared whole and in
// order, notes by a fragment each, and calls by number. The last test instead passes two blocks to
// one context, since a context keeps adding to its records from one observe call to the next.
struct ActionAnalysisCase {
  const char* name;
  HostKind host;
  std::string effects;  // common/scripted_effects file
  GateKind gate;
  std::string block;  // the analysed block's statements, keyed "btn"
  std::vector<std::string> observations;  // "path: text -> scope"
  // Each note must contain the fragment at its index; the counts must agree.
  std::vector<std::string> notes;
  std::optional<std::size_t> calls;  // none: not looked at
};

// Effects e_0 .. e_{n-1}, each calling the next `fan_out` times; the last adds prestige.
std::string scripted_effect_chain(int n, int fan_out) {
  // For n = 2 and fan_out = 2 this gives `e_0 = { e_1 = yes e_1 = yes }` and `e_1 = { add_prestige
  // = 1 add_prestige = 1 }`. With a fan-out of 2 the effect e_i is reached 2^i times, so a chain
  // of 40 cannot be walked in full, and this is what puts the statement budget to the test.
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += "e_" + std::to_string(i) + " = {";
    for (int k = 0; k < fan_out; ++k) out += i + 1 < n ? " e_" + std::to_string(i + 1) + " = yes" : " add_prestige = 1";
    out += " }\n";
  }
  return out;
}

// Holds texts and a count in place of the context's own records, so nothing in it depends on the
// context, which ends with analyse_action_case.
struct ActionAnalysisResult {
  std::vector<std::string> observations;
  std::vector<std::string> notes;
  std::size_t calls;
};

ActionAnalysisResult analyse_action_case(const ActionAnalysisCase& row) {
  const ScriptedFile effects[] = {{"common/scripted_effects/a.txt", row.effects}};
  // Just the first set of definitions is filled. The rows with a potential call nothing scripted
  // and need no more.
  const ScriptedDefinitions definitions{collect_definitions(effects), {}};
  const auto block = parse_text("common/custom_gui/a.txt", row.block);
  ActionContext context(definitions, row.host);
  // The name "btn" starts each path, which is why the expected texts begin with it.
  context.observe(row.gate, "btn", block.statements);
  return {observation_texts(context.observations()), context.notes(), context.calls().size()};
}

TEST(ActionContextAnalysis, ScopesCallsAndNotes) {
  // A call is counted even when its body is not walked: the self-call gives 2, and the chain gives
  // 33, which is e_0 to e_31 walked plus e_32 refused. In the fan-out row e_32 is reached
  // repeatedly by the same path but leaves one note, and its call count is not pinned. An
  // unresolved PREV is inherited, so the THIS inside it is unresolved too, with one note for both.
  // The 10 in random_list is a weight and gives no note, while 100 as an ordinary block is
  // unknown.
  const ActionAnalysisCase cases[] = {
      {"PREV at the top has no enclosing scope", HostKind::Actor, "", GateKind::Effect,
       "PREV = { THIS = { add_prestige = 1 } }",
       {"btn > PREV: PREV -> Unresolved(PREV)", "btn > PREV > THIS: THIS -> Unresolved(PREV)"},
       {"`PREV` has no enclosing scope at btn > PREV"}, 0},
      {"THIS and PREV inside an iterator", HostKind::ClickedProvince, "", GateKind::Potential,
       "any_owned_province = { owned_by = PREV is_capital = THIS }",
       {"btn > any_owned_province: any_owned_province -> Derived(any_owned_province, Host(ClickedProvince))",
        "btn > any_owned_province > owned_by: PREV -> Host(ClickedProvince)",
        "btn > any_owned_province > is_capital: THIS -> Derived(any_owned_province, Host(ClickedProvince))"},
       {}, 0},
      {"ROOT is the player in a country view, FROM always", HostKind::Actor, "", GateKind::Potential,
       "ROOT = { is_year = 1500 } tag = FROM", {"btn > ROOT: ROOT -> Actor", "btn > tag: FROM -> Actor"}, {}, 0},
      {"a self-call is walked once", HostKind::Actor, "loop = { add_prestige = 1 loop = yes }", GateKind::Effect,
       "loop = yes", {}, {"recursive call to `loop` at btn > loop > loop"}, 2},
      {"two definitions are not walked", HostKind::Actor, "twice = { ROOT = { } }\ntwice = { }", GateKind::Effect,
       "twice = yes", {}, {"`twice` has 2 effective definitions"}, 1},
      {"owner as block and as scalar", HostKind::ClickedProvince, "", GateKind::Effect,
       "owner = { add_prestige = 1 } owner = ROOT",
       {"btn > owner: owner -> Derived(owner, Host(ClickedProvince))", "btn > owner: ROOT -> Host(ClickedProvince)"},
       {}, 0},
      {"province ids above 100 only", HostKind::Actor, "", GateKind::Effect, "101 = { } 100 = { } FRA = { }",
       {"btn > 101: 101 -> Literal(101)", "btn > FRA: FRA -> Literal(FRA)"}, {"unknown block `100` at btn > 100"}, 0},
      {"a saved event target", HostKind::SelectedCountry, "", GateKind::Effect,
       "save_event_target_as = target_x",
       {"btn > save_event_target_as: save_event_target_as = target_x -> Host(SelectedCountry)"}, {}, 0},
      {"scope words in mixed case", HostKind::TradeNodeCapital, "", GateKind::Potential,
       "Root = { } fRoM = { } This = { }",
       {"btn > Root: Root -> Host(TradeNodeCapital)", "btn > fRoM: fRoM -> Actor",
        "btn > This: This -> Host(TradeNodeCapital)"},
       {}, 0},
      {"event_target: only in lower case", HostKind::Actor, "", GateKind::Effect,
       "event_target:foo = { } Event_Target:foo = { }", {"btn > event_target:foo: event_target:foo -> EventTarget(foo)"},
       {"unknown block `Event_Target:foo` at btn > Event_Target:foo"}, 0},
      {"doubled words are not modelled", HostKind::Actor, "", GateKind::Potential, "tag = PrevPrev",
       {"btn > tag: PrevPrev -> Unresolved(PrevPrev)"}, {"`PrevPrev` is not modelled at btn > tag"}, 0},
      {"control flow and weighted branches keep the scope", HostKind::ClickedProvince, "", GateKind::Effect,
       "random_list = { 10 = { THIS = { } } } if = { limit = { THIS = { } } }",
       {"btn > random_list > 10 > THIS: THIS -> Host(ClickedProvince)",
        "btn > if > limit > THIS: THIS -> Host(ClickedProvince)"},
       {}, 0},
      {"iterator type values are observed", HostKind::Actor, "", GateKind::Potential,
       "every_owned_province = { type = ROOT }",
       {"btn > every_owned_province: every_owned_province -> Derived(every_owned_province, Actor)",
        "btn > every_owned_province > type: ROOT -> Actor"},
       {}, 0},
      {"unknown command and unbound parameter", HostKind::Actor, "", GateKind::Effect, "my_thing = yes add_prestige = $x$",
       {}, {"unknown command `my_thing` at btn > my_thing", "unbound parameter `$x$` at btn > add_prestige"}, 0},
      {"an argument left unbound in the body", HostKind::Actor, "pay = { add_treasury = $amount$ }", GateKind::Effect,
       "pay = { other = 1 }", {}, {"unbound parameter `$amount$` at btn > pay > add_treasury"}, 1},
      {"a block argument", HostKind::Actor, "pay = { add_treasury = 1 }", GateKind::Effect,
       "pay = { amount = { x = 1 } }", {}, {"non-scalar argument to `pay` at btn > pay"}, 1},
      {"a body that does not parse", HostKind::Actor, "pay = { add_treasury = $amount$ }", GateKind::Effect,
       "pay = { amount = \"{\" }", {}, {"`pay` does not parse after parameter substitution at btn > pay"}, 1},
      {"a call is walked in the caller's scope", HostKind::ClickedProvince, "with_owner = { owner = { } }",
       GateKind::Effect, "with_owner = yes",
       {"btn > with_owner > owner: owner -> Derived(owner, Host(ClickedProvince))"}, {}, 1},
      {"a chain fanning out twice per link stops at the budget", HostKind::Actor, scripted_effect_chain(40, 2),
       GateKind::Effect, "e_0 = yes", {},
       {"`e_32` is nested deeper than 32 calls at btn > e_0 > e_1", "expands beyond 100000 statements at btn > e_0 > e_1"},
       std::nullopt},
      {"a chain deeper than 32 calls stops", HostKind::Actor, scripted_effect_chain(40, 1), GateKind::Effect, "e_0 = yes",
       {}, {"`e_32` is nested deeper than 32 calls at btn > e_0 > e_1"}, 33},
  };
  for (const ActionAnalysisCase& row : cases) {
    const ActionAnalysisResult result = analyse_action_case(row);
    EXPECT_EQ(result.observations, row.observations) << row.name;
    // The loop below indexes both lists by the same i, so a different length has to end the test
    // here. The notes are printed because the counts alone would not tell which one is missing or
    // extra.
    ASSERT_EQ(result.notes.size(), row.notes.size()) << row.name << ": " << ::testing::PrintToString(result.notes);
    for (std::size_t i = 0; i < row.notes.size(); ++i)
      EXPECT_NE(result.notes[i].find(row.notes[i]), std::string::npos) << row.name << ": " << result.notes[i];
    // Rows without a number skip the check, which is not the same as expecting 0 calls.
    if (row.calls) {
      EXPECT_EQ(result.calls, *row.calls) << row.name;
    }
  }
}

TEST(ActionContextAnalysis, RecordsAccumulateAcrossBlocksWithTheirGates) {
  // The parameter is written with a bar and more text after its name. It still has to be matched
  // by the argument `amount`, which the empty notes at the end confirm.
  const ScriptedFile effects[] = {{"common/scripted_effects/a.txt", "pay = { add_treasury = $amount|1$ }"}};
  const ScriptedDefinitions definitions{collect_definitions(effects), {}};
  const auto potential = parse_text("a.txt", "owner = { }");
  const auto effect = parse_text("a.txt", "pay = { amount = 5 }");
  ActionContext context(definitions, HostKind::ClickedProvince);
  context.observe(GateKind::Potential, "window", potential.statements);
  context.observe(GateKind::Effect, "btn", effect.statements);
  // The body of `pay` names no scope, so the one observation comes from the first block and must
  // still be there after the second observe call.
  ASSERT_EQ(context.observations().size(), 1u);
  EXPECT_EQ(context.observations()[0].gate, GateKind::Potential);
  EXPECT_EQ(context.observations()[0].path, (std::vector<std::string>{"window", "owner"}));
  ASSERT_EQ(context.calls().size(), 1u);
  // The argument is kept as the text "5", and the path runs from the block's name to the call. The
  // kind tells what sort of definition was called and the gate where the call stood; both are
  // Effect here but are stored apart.
  const ScriptedCall expected{"pay", {{"amount", "5"}}, {"btn", "pay"}, ScriptedKind::Effect, GateKind::Effect};
  EXPECT_EQ(context.calls()[0], expected);
  EXPECT_TRUE(context.notes().empty());
}

}  // namespace
}  // namespace kelm::game::eu4::gui::context
