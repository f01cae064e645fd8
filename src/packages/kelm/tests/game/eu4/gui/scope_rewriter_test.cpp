// Moving GUI action script to the bindings of generated script: FROM and ROOT rebound, scripted
// effects and triggers inlined when their bodies need it, tooltip keys handed on, and ROOT
// expressed from inside scopes the generated code opens.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kelm/game/eu4/gui/context/host_text.h"
#include "kelm/game/eu4/gui/context/scope_rewriter.h"
#include "kelm/game/eu4/gui/context/scope_tokens.h"
#include "gui_test_support.h"

namespace kelm::game::eu4::gui::context {
namespace {

using testing::parse_text;
using testing::script_text;

// Wraps each text in a one-file list, since collect_definitions takes files, and fills the pair in
// the order effects, then triggers. Swapping the two would make a call pick its body under the
// wrong gate. Passing "" leaves that kind without definitions.
ScriptedDefinitions rewriter_definitions(const char* effects, const char* triggers) {
  const ScriptedFile effect_files[] = {{"common/scripted_effects/a.txt", effects}};
  const ScriptedFile trigger_files[] = {{"common/scripted_triggers/a.txt", triggers}};
  return ScriptedDefinitions{collect_definitions(effect_files), collect_definitions(trigger_files)};
}

// `rebind_root` at this scope depth, or `rewrite` when absent.
struct RewriteCase {
  // Printed when a row fails; otherwise the table gives no hint which row it was.
  const char* name;
  const char* effects;
  const char* triggers;
  // Event target that stands for the old ROOT: with "x", a ROOT value turns into event_target:x.
  // Without it, rewrite leaves ROOT and its spelling alone, while FROM still becomes ROOT.
  std::optional<std::string> root;
  // Decides how calls in the input are resolved: a scripted trigger is inlined under Potential and
  // Trigger, a scripted effect under Effect.
  GateKind gate;
  // Zero is a real depth here, so presence and value mean different things: {} picks rewrite, 0
  // picks rebind_root with ROOT being the current scope.
  std::optional<std::size_t> rebind_scope_depth;
  const char* input;
  std::optional<std::string> expected;  // script, or none when rebind_root refuses
};

// Builds the expected text for the self-calling row, where the same inlined block appears 33 times
// in a row.
std::string repeated(const char* text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// FROM turns into ROOT and the old ROOT into the event target in the same step. With root x, "FROM
// = { } owner = ROOT" must give ROOT and event_target:x; replacing one after the other could turn
// the former FROM into event_target:x as well.
TEST(ScopeRewriter, RebindsScopesAndInlinesScriptedCalls) {
  // This body mentions FROM, so a call to it cannot stay: the called text would still say FROM
  // after the bindings moved. The next one has nothing to rebind, so its call is kept.
  const char* kFromTrigger = "t = { FROM = { ai = no } }";
  const char* kQuietTrigger = "u = { ai = no }";
  // In the rebind_root rows, limit opens no scope but owner does. From depth 0, ROOT is THIS
  // inside limit and PREV inside owner; from depth 1 it is already PREV inside limit. Two scopes
  // away there is no form for it, so the result is none, but only if a ROOT really occurs there.
  // The self-calling row inlines at depths 0 to 32, which makes 33 copies, and leaves the call at
  // depth 33 as written.
  const RewriteCase cases[] = {
      {"FROM key and ROOT value with a root", "", "", "x", GateKind::Effect, {}, "FROM = { add_prestige = 1 } owner = ROOT",
       "ROOT = {\n\tadd_prestige = 1\n}\nowner = event_target:x\n"},
      {"ROOT stays as written without a root", "", "", std::nullopt, GateKind::Effect, {}, "Root = { from = yes } a = root",
       "Root = {\n\tROOT = yes\n}\na = root\n"},
      {"from in any case becomes ROOT", "", "", std::nullopt, GateKind::Effect, {}, "a = from From = { b = c }",
       "a = ROOT\nROOT = {\n\tb = c\n}\n"},
      {"bracket heads in quoted texts, later segments kept", "", "", "x", GateKind::Effect, {},
       "custom_tooltip = \"[From.GetName] [Root.GetName] [This.From] [root\" b = \"From\"",
       "custom_tooltip = \"[Root.GetName] [x.GetName] [This.From] [x\"\nb = \"From\"\n"},
      {"numbers and booleans unchanged", "", "", "x", GateKind::Effect, {}, "a = 1.5 b = yes", "a = 1.5\nb = yes\n"},
      {"a trigger called with no becomes NOT", "", kFromTrigger, std::nullopt, GateKind::Potential, {}, "t = no",
       "NOT = {\n\tROOT = {\n\t\tai = no\n\t}\n}\n"},
      {"a trigger called with yes is replaced by its body", "", kFromTrigger, std::nullopt, GateKind::Trigger, {},
       "t = yes", "ROOT = {\n\tai = no\n}\n"},
      {"a body needing no change stays a call", "", kQuietTrigger, "x", GateKind::Potential, {}, "u = no FROM = { u = yes }",
       "u = no\nROOT = {\n\tu = yes\n}\n"},
      {"an argument brings FROM into the body", "give = { $who$ = { add_prestige = 1 } }", "", std::nullopt,
       GateKind::Effect, {}, "give = { who = FROM }", "ROOT = {\n\tadd_prestige = 1\n}\n"},
      {"a call with several definitions stays a call", "e = { FROM = { a = b } } e = { c = d }", "", std::nullopt,
       GateKind::Effect, {}, "e = { who = FROM }", "e = {\n\twho = ROOT\n}\n"},
      {"comments and bare values copied", "", "", std::nullopt, GateKind::Effect, {}, "# note\nFROM\nfrom = x",
       "# note\nFROM\nROOT = x\n"},
      {"a self-calling body is inlined 33 times nested", "e = { FROM = { add_prestige = 1 } e = yes }", "", std::nullopt,
       GateKind::Effect, {}, "e = yes", repeated("ROOT = {\n\tadd_prestige = 1\n}\n", 33) + "e = yes\n"},
      {"rebind_root at scope depth 0", "", "", std::nullopt, GateKind::Potential, 0,
       "limit = { a = ROOT } owner = { b = root } FROM = { c = FROM }",
       "limit = {\n\ta = THIS\n}\nowner = {\n\tb = PREV\n}\nROOT = {\n\tc = ROOT\n}\n"},
      {"rebind_root at scope depth 1", "", "", std::nullopt, GateKind::Potential, 1, "limit = { a = ROOT } ROOT = { b = c }",
       "limit = {\n\ta = PREV\n}\nPREV = {\n\tb = c\n}\n"},
      {"rebind_root at scope depth 2 refuses a ROOT", "", "", std::nullopt, GateKind::Potential, 2, "a = ROOT",
       std::nullopt},
      {"rebind_root two scopes deep refuses", "", "", std::nullopt, GateKind::Potential, 0,
       "every_country = { FRA = { a = ROOT } }", std::nullopt},
      {"rebind_root two scopes deep without ROOT is fine", "", "", std::nullopt, GateKind::Potential, 0,
       "every_country = { event_target:y = { 1234 = { a = FROM } } }",
       "every_country = {\n\tevent_target:y = {\n\t\t1234 = {\n\t\t\ta = ROOT\n\t\t}\n\t}\n}\n"},
      {"rebind_root dissolves a ROOT block at depth 0", "", "", std::nullopt, GateKind::Potential, 0,
       "rOOt = { a = b ROOT = { c = ROOT } } d = e", "a = b\nc = THIS\nd = e\n"},
      {"rebind_root inlines with the rewriter's root at the same scope depth", "", "g = { x = ROOT }", "x",
       GateKind::Potential, 1, "g = yes g = no", "x = PREV\nNOT = {\n\tx = PREV\n}\n"},
      {"rebind_root refuses a ROOT inside an inlined body", "", "g = { x = ROOT }", "x", GateKind::Potential, 2,
       "g = yes", std::nullopt},
  };
  for (const RewriteCase& row : cases) {
    const ScriptedDefinitions definitions = rewriter_definitions(row.effects, row.triggers);
    // A new rewriter for each row keeps its count of inlined statements from carrying over to the
    // next. The empty second argument is the target list, which only the tooltip callback test
    // fills.
    ScopeRewriter rewriter(definitions, {}, row.root);
    const auto input = parse_text("events/a.txt", row.input);
    std::optional<std::string> got;
    // Tests presence, not the number, so rows with depth 0 take this branch too.
    if (row.rebind_scope_depth) {
      // A refusal leaves got empty, which then equals the absent text of the rows that expect one.
      if (auto rebound = rewriter.rebind_root(row.gate, input.statements, *row.rebind_scope_depth, 0))
        got = script_text(*rebound);
    } else {
      got = script_text(rewriter.rewrite(row.gate, input.statements, 0));
    }
    // Compares optionals, so a row fails both when text appears where a refusal is due and when a
    // refusal appears where text is due.
    EXPECT_EQ(got, row.expected) << row.name;
  }
}

// Plain keys are handed to the callback and replaced by what it returns. A value that is itself
// FROM, or a quoted text with a bracket head, is rebound instead and does not reach it.
TEST(ScopeRewriter, TooltipIdentifiersGoToTheCallback) {
  const ScriptedDefinitions definitions;
  std::vector<std::string> seen;
  ScopeRewriter rewriter(definitions, {"t1", "t2"}, "x",
                         [&](std::string_view text, const std::optional<std::string>& root, std::span<const std::string> targets) {
                           // Flattens the three arguments into one string, with "-" for a missing
                           // root, so one comparison covers them all: key1 with root x and both
                           // targets reads "key1 x t1,t2".
                           seen.push_back(fmt::format("{} {} {}", text, root.value_or("-"), fmt::join(targets, ",")));
                           return "derived_" + std::string(text);
                         });
  const auto input = parse_text("events/a.txt", "tooltip = key1 custom_tooltip = key2 Tooltip = FROM custom_tooltip = \"[From.A]\"");
  EXPECT_EQ(script_text(rewriter.rewrite(GateKind::Effect, input.statements, 0)),
            "tooltip = derived_key1\ncustom_tooltip = derived_key2\nTooltip = ROOT\ncustom_tooltip = \"[Root.A]\"\n");
  // Comparing the whole vector also proves that there were no further calls and that the keys
  // arrive in script order.
  EXPECT_EQ(seen, (std::vector<std::string>{"key1 x t1,t2", "key2 x t1,t2"}));

  // With no callback the keys stay as written, while the FROM value and the bracket head are still
  // rebound.
  ScopeRewriter without_callback(definitions, {}, std::nullopt);
  EXPECT_EQ(script_text(without_callback.rewrite(GateKind::Effect, input.statements, 0)),
            "tooltip = key1\ncustom_tooltip = key2\nTooltip = ROOT\ncustom_tooltip = \"[Root.A]\"\n");
}

// The depth limit alone would not hold this body back: with two calls per copy, depths 0 to 32
// allow 2^33 - 1 copies, over eight billion. The statement budget has to stop it.
TEST(ScopeRewriter, ABodyCallingItselfTwiceEndsWithinTheBudget) {
  const ScriptedDefinitions definitions =
      rewriter_definitions("e = { FROM = { add_prestige = 1 } e = yes e = yes }", "");
  const auto input = parse_text("events/a.txt", "e = yes");
  ScopeRewriter rewriter(definitions, {}, std::nullopt);
  const Statements rewritten = rewriter.rewrite(GateKind::Effect, input.statements, 0);
  // Each inlined copy holds four statements: the block, its effect and two calls.
  EXPECT_LE(rewriter.inlined_statements(), kInlineStatementBudget);
  // Fewer than four statements of budget remain, too few for another copy, so the budget ended the
  // inlining and not some earlier limit.
  EXPECT_GT(rewriter.inlined_statements(), kInlineStatementBudget - 4);
  // Each inlining removes one top-level call and puts a block and two calls in its place, a gain
  // of two. One call grows to 3 statements after one copy and 5 after two, hence 1 + 2n, with n
  // the count divided by four.
  EXPECT_EQ(rewritten.size(), 1 + 2 * (rewriter.inlined_statements() / 4));
  // The call names neither FROM nor ROOT itself; the need comes from the FROM in the body it
  // reaches.
  EXPECT_TRUE(statement_needs_rebinding(rewriter, GateKind::Effect, 0, input.statements.front()));

  // Runs on the same rewriter after its budget was nearly used up. The body holds FROM but no
  // ROOT, so there is nothing to refuse.
  const auto rebound = rewriter.rebind_root(GateKind::Effect, input.statements, 0, 0);
  ASSERT_TRUE(rebound.has_value());
  EXPECT_LE(rewriter.inlined_statements(), kInlineStatementBudget);
}

TEST(ScopeTokens, TokensAndTextsAcrossTheContextChange) {
  const std::optional<std::string> x = "x";
  const std::optional<std::string> none;
  EXPECT_EQ(rebind_token(x, "from"), "ROOT");
  // As a token, ROOT needs the event_target: prefix; as a bracket head in a text it becomes the
  // bare name, as in [x.GetName].
  EXPECT_EQ(rebind_token(x, "Root"), "event_target:x");
  EXPECT_EQ(rebind_token(none, "Root"), "Root");
  EXPECT_EQ(rebind_token(x, "THIS"), "THIS");
  // In texts FROM becomes Root, not ROOT. The unclosed bracket at the end is copied, since its
  // head c is neither of the two names.
  EXPECT_EQ(rebind_text(none, "[FROM.A][ROOT.B] [c"), "[Root.A][ROOT.B] [c");
  EXPECT_TRUE(token_needs_rebinding(none, "FROM"));
  EXPECT_TRUE(token_needs_rebinding(none, "see [From.GetName]"));
  EXPECT_FALSE(token_needs_rebinding(none, "ROOT"));
  // Unlike the line above, ROOT counts here because there is a target to replace it with.
  EXPECT_TRUE(token_needs_rebinding(x, "ROOT"));
  // Only the head of a bracket is a scope to rebind; From as a later segment stays.
  EXPECT_FALSE(token_needs_rebinding(x, "[This.From]"));
}

TEST(HostText, BracketHeadsAndLabel) {
  const ScriptedDefinitions definitions = rewriter_definitions("", "t = { FROM = { ai = no } }");
  const HostText with_root(definitions, "x");
  const HostText without_root(definitions, std::nullopt);
  EXPECT_EQ(with_root.head("From"), "Root");
  EXPECT_EQ(with_root.head("Root"), "x");
  // No value means the head stays as it is, which is also what Root gives when there is no root.
  EXPECT_EQ(with_root.head("This"), std::nullopt);
  EXPECT_EQ(without_root.head("Root"), std::nullopt);
  EXPECT_EQ(with_root.label(), "x");
  EXPECT_EQ(without_root.label(), "");
  // Triggers are rewritten as potential gates: the scripted trigger is chosen and inlined.
  const auto trigger = parse_text("customizable_localization/a.txt", "t = yes has_country_flag = ROOT");
  // The ROOT that came from the inlined FROM stays ROOT, while the ROOT written in the input
  // becomes event_target:x, so inlined output is not rebound a second time.
  EXPECT_EQ(script_text(with_root.triggers(trigger.statements)),
            "ROOT = {\n\tai = no\n}\nhas_country_flag = event_target:x\n");
}

}  // namespace
}  // namespace kelm::game::eu4::gui::context
