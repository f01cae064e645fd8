// Inlining scripted effects and triggers: collecting bodies, choosing the definition a call
// reaches, optional blocks, parameters and the limits that refuse an expansion.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kelm/game/eu4/gui/context/scripted_expansion.h"
#include "gui_test_support.h"

namespace kelm::game::eu4::gui::context {
namespace {

using testing::parse_text;
using testing::script_text;

// One call, the definitions it can reach, and the body it should turn into. Effects and triggers
// are separate texts so that one name can be defined in both.
struct CallExpansionCase {
  const char* name;
  const char* effects;   // common/scripted_effects file
  const char* triggers;  // common/scripted_triggers file
  // Settles which body wins when a name is both effect and trigger: the trigger under Potential
  // and Trigger, the effect under Effect.
  GateKind gate;
  const char* call;  // one statement: the call as written in the action
  // Handed straight to expand_call, so the limit can be tested at 32 and 33 without nesting that
  // many calls.
  std::size_t depth;
  // An empty string and no value differ: "" is an expansion whose body came out empty, as when its
  // only block is dropped, while none means the call was not expanded.
  std::optional<const char*> expected;  // the expanded body as script, none for no expansion
};

// Collects both definition texts, parses the call, and passes its key and value apart, because the
// key names the definition while the value is either a plain yes or the block of arguments. Only
// the first statement is used, so a row must hold at least one.
std::optional<std::string> expanded_call_text(const CallExpansionCase& row) {
  const ScriptedFile effects[] = {{"common/scripted_effects/a.txt", row.effects}};
  const ScriptedFile triggers[] = {{"common/scripted_triggers/a.txt", row.triggers}};
  const ScriptedDefinitions definitions{collect_definitions(effects), collect_definitions(triggers)};
  const auto call = parse_text("events/call.txt", row.call);
  const auto& statement = call.statements.front();
  const auto result = expand_call(definitions, row.gate, statement.key(), statement.value(), row.depth);
  if (!result) return std::nullopt;
  return script_text(*result);
}

TEST(ScriptedExpansion, CallsExpandByTheGameParameterRules) {
  // Blocks ask whether an argument was given, not what it says, so flag = no still keeps [[flag]
  // ...]. Parameters are filled in as text before the body is read: with open set to "{", the body
  // "{ $open$ }" becomes "{ { }", which does not close, and the call is refused. An effect defined
  // twice is refused too, as there is no single body to choose.
  const CallExpansionCase cases[] = {
      {"optional block kept whatever the value", "e = { [[flag] add_prestige = 1 ] add_stability = 1 }", "",
       GateKind::Effect, "e = { flag = no }", 0, "add_prestige = 1\nadd_stability = 1\n"},
      {"optional block dropped without its argument", "e = { [[flag] add_prestige = 1 ] add_stability = 1 }", "",
       GateKind::Effect, "e = yes", 0, "add_stability = 1\n"},
      {"negated block kept without its argument", "e = { [[!flag] add_prestige = 1 ] }", "", GateKind::Effect,
       "e = yes", 0, "add_prestige = 1\n"},
      {"negated block dropped with its argument", "e = { [[!flag] add_prestige = 1 ] }", "", GateKind::Effect,
       "e = { flag = yes }", 0, ""},
      {"nested blocks inside a kept body", "e = { [[a] [[b] add_prestige = 1 ] [[!b] add_stability = 1 ] ] }", "",
       GateKind::Effect, "e = { a = x }", 0, "add_stability = 1\n"},
      {"nested block inside a dropped body", "e = { [[a] [[b] add_prestige = 1 ] ] add_legitimacy = 1 }", "",
       GateKind::Effect, "e = { b = x }", 0, "add_legitimacy = 1\n"},
      {"parameter default replaced by the argument", "e = { add_prestige = $amount|5$ }", "", GateKind::Effect,
       "e = { amount = 10 }", 0, "add_prestige = 10\n"},
      {"parameter default without the argument", "e = { add_prestige = $amount|5$ }", "", GateKind::Effect,
       "e = yes", 0, "add_prestige = 5\n"},
      {"bare parameter without argument stays", "e = { add_prestige = $amount$ }", "", GateKind::Effect, "e = yes", 0,
       "add_prestige = $amount$\n"},
      {"later argument of one name wins", "e = { add_prestige = $amount$ }", "", GateKind::Effect,
       "e = { amount = 1 amount = 2 }", 0, "add_prestige = 2\n"},
      {"both kinds: trigger under potential", "both = { add_prestige = 1 }", "both = { is_year = 1500 }",
       GateKind::Potential, "both = yes", 0, "is_year = 1500\n"},
      {"both kinds: trigger under trigger", "both = { add_prestige = 1 }", "both = { is_year = 1500 }",
       GateKind::Trigger, "both = yes", 0, "is_year = 1500\n"},
      {"both kinds: effect under effect", "both = { add_prestige = 1 }", "both = { is_year = 1500 }",
       GateKind::Effect, "both = yes", 0, "add_prestige = 1\n"},
      {"a trigger alone serves an effect block", "", "t = { is_year = 1500 }", GateKind::Effect, "t = yes", 0,
       "is_year = 1500\n"},
      {"an effect defined twice never expands", "twice = { add_prestige = 1 }\ntwice = { add_prestige = 2 }", "",
       GateKind::Effect, "twice = yes", 0, std::nullopt},
      {"an unclosed brace after substitution", "e = { $open$ }", "", GateKind::Effect, "e = { open = \"{\" }", 0,
       std::nullopt},
      {"an unknown name", "e = { add_prestige = 1 }", "", GateKind::Effect, "other = yes", 0, std::nullopt},
      {"depth 32 expands", "e = { add_prestige = 1 }", "", GateKind::Effect, "e = yes", 32, "add_prestige = 1\n"},
      {"depth 33 does not", "e = { add_prestige = 1 }", "", GateKind::Effect, "e = yes", 33, std::nullopt},
  };
  for (const CallExpansionCase& row : cases) {
    const auto actual = expanded_call_text(row);
    // Asks whether a text is expected at all; an expected "" takes this branch as well.
    if (row.expected) {
      EXPECT_EQ(actual, std::optional<std::string>(*row.expected)) << row.name;
    } else {
      EXPECT_EQ(actual, std::nullopt) << row.name;
    }
  }
}

// Only the markers vanish and the spaces around them stay: "x [[a] kept ] y" gives "x ", " kept "
// and " y", hence the double spaces. A block without its closing bracket is copied from its
// opening on, though complete blocks before it are still resolved.
TEST(ScriptedExpansion, OptionalBlocksAsText) {
  // The empty value of a shows that presence alone counts. The rows use c as the name that was not
  // given.
  const std::map<std::string, std::string, std::less<>> args{{"a", ""}, {"b", "x"}};
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"x [[a] kept ] y", "x  kept  y"},
      {"[[c] dropped ]rest", "rest"},
      {"[[!c] kept ]", " kept "},
      {"[[a] one [[c] two ] three ]", " one  three "},
      {"[[a] one [[b] two ] three ]", " one  two  three "},
      {"left [[a] never closed", "left [[a] never closed"},
      {"left [[a never named", "left [[a never named"},
      {"[[a] one ] [[b] open", " one  [[b] open"},
  };
  for (const auto& row : cases) EXPECT_EQ(expand_optional_blocks(row.text, args), row.expected) << row.text;
}

// Bodies are kept as written, braces, tabs and line breaks included, because parameters and
// optional blocks are resolved later on that text.
TEST(ScriptedExpansion, CollectCutsBodiesByTheirSpans) {
  // The é takes two bytes in UTF-8, so a span counted in characters would cut the second body one
  // byte short and lose its closing brace. The loose entry has no block as its value and must not
  // be collected.
  const ScriptedFile files[] = {
      {"common/scripted_effects/a.txt", "# lead\nfirst = { add_prestige = 1 }\nloose = yes\nsecond = {\n\tx = \"é\"\n}\n"},
      {"common/scripted_effects/b.txt", "first = { add_stability = 1 }"},
  };
  const DefinitionMap map = collect_definitions(files);
  ASSERT_EQ(map.size(), 2u);
  // Both files add to the same name, in file order. Keeping both bodies is what lets a call see
  // that the name is ambiguous.
  EXPECT_EQ(map.at("first"), (std::vector<std::string>{"{ add_prestige = 1 }", "{ add_stability = 1 }"}));
  EXPECT_EQ(map.at("second"), (std::vector<std::string>{"{\n\tx = \"é\"\n}"}));
}

// Going back over the inner text once per level would also be far too slow: the input has
// 1,400,004 characters at 200,000 levels.
TEST(ScriptedExpansion, DeeplyNestedOptionalBlocksStayBounded) {
  // A hostile body: the nesting is resolved without recursion.
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "[[a] ";
  text += "core";
  // Must close as many blocks as were opened, since an unclosed one would stay in the output as
  // text and fail the last check.
  for (int i = 0; i < 200000; ++i) text += " ]";
  const std::map<std::string, std::string, std::less<>> args{{"a", "1"}};
  const std::string out = expand_optional_blocks(text, args);
  // The full result would be core with 200,000 spaces on each side, so the test only looks for the
  // core and for leftover openings.
  EXPECT_NE(out.find("core"), std::string::npos);
  EXPECT_EQ(out.find("[["), std::string::npos);
}

}  // namespace
}  // namespace kelm::game::eu4::gui::context
