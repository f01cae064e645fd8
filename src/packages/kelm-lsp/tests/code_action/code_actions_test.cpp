// Quick fixes for one request, computed without a server: which localisation stubs and syntax
// repairs are offered for a document, its role and the request's range, kind filter and
// diagnostics, in what order, and with which edits.
#include "kelm_lsp/code_action/code_actions.h"
#include "kelm_lsp/diagnostics/document_diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace kelm_lsp::code_action_tests {
namespace {

using nlohmann::json;

// The tests' targets are /w/game and /w/mod, so these three lie under the game, under the mod and
// under neither. Stubs are expected for the mod file alone.
constexpr const char* kModUri = "file:///w/mod/events/a.txt";
constexpr const char* kGameUri = "file:///w/game/events/a.txt";
constexpr const char* kOutsideUri = "file:///elsewhere/a.txt";

// Two safe repairs (the stray braces of lines 0 and 1) and one unsafe one (line 3 left out).
constexpr const char* kThreeRepairs = "x = 1 }\ny = 2 }\na = {\n b = {\n c = 1\n}\nd = 2\n";
// The missing brace is placed at the end of the text, on line 1.
constexpr const char* kOneRepair = "a = { b = 1\n";
// Ending of the title of each safe stray-brace repair, kept once because several expected lines
// share it.
constexpr const char* kStray = "left out an unmatched `}` (every one-token repair reads the same)";

json missing(const std::string& key) {
  return {{"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 1}}}}},
          {"code", "missing-localisation"},
          {"message", "localisation key not found: " + key}};
}

// One line per action: its title, "*" when preferred, the message of the diagnostic it
// answers, its command's arguments, and its edits as "line:char-line:char'new text'".
std::vector<std::string> shown(const json& answer) {
  // A null answer gets a line of its own, so it differs from an empty array, which would show as
  // no lines.
  if (answer.is_null()) return {"null"};
  std::vector<std::string> out;
  for (const json& action : answer) {
    // The kind is the same for every action, so it is checked here and left out of the line.
    EXPECT_EQ(action["kind"], "quickfix");
    std::string line = action["title"].get<std::string>();
    if (action["isPreferred"] == true) line += " *";
    if (action.contains("diagnostics")) line += " @" + action["diagnostics"][0]["message"].get<std::string>();
    if (action.contains("command")) {
      // The title appears both on the action and inside its command, and the two must agree.
      EXPECT_EQ(action["command"]["title"], action["title"]);
      line += " " + action["command"]["command"].get<std::string>() + action["command"]["arguments"].dump();
    }
    // An action may carry several edits, as the fix-all does; they are put on its one line in the
    // order given.
    if (action.contains("edit"))
      for (const auto& [uri, edits] : action["edit"]["changes"].items())
        for (const json& edit : edits) {
          const json& r = edit["range"];
          line += " " + r["start"]["line"].dump() + ":" + r["start"]["character"].dump() + "-" + r["end"]["line"].dump() +
                  ":" + r["end"]["character"].dump() + "'" + edit["newText"].get<std::string>() + "'";
        }
    out.push_back(line);
  }
  return out;
}

TEST(CodeActions, StubsAndRepairs) {
  struct Case {
    std::string name;
    std::string uri;
    std::optional<std::string> text;  // the open document's, none when it is not open
    std::uint32_t start_line;
    std::uint32_t end_line;
    json diagnostics;
    // None means no filter. A list must hold "quickfix" itself; "quickfix.foo" is narrower and
    // gives nothing.
    std::optional<std::vector<std::string>> only;
    std::vector<std::string> expected;
  };
  const std::string stub_command = "kelm.createLocalisationStub";
  const std::vector<Case> cases = {
      {"one stub per key, attached to its first diagnostic; other diagnostics get none", kModUri, std::nullopt, 0, 0,
       json::array({missing("k1"),
                    {{"code", 17}, {"message", "localisation key not found: n"}},
                    {{"code", "missing-localisation"}, {"message", "key not found: p"}},
                    {{"code", "other"}, {"message", "localisation key not found: o"}},
                    {{"code", "missing-localisation"}, {"message", "localisation key not found:  k1 "}},
                    missing("k2")}),
       std::nullopt,
       {"Create localisation stub for `k1` * @localisation key not found: k1 " + stub_command +
            R"(["file:///w/mod/events/a.txt","k1"])",
        "Create localisation stub for `k2` * @localisation key not found: k2 " + stub_command +
            R"(["file:///w/mod/events/a.txt","k2"])"}},
      {"a game file gets repairs but no stubs", kGameUri, kOneRepair, 0, 1, json::array({missing("k1")}), std::nullopt,
       {"Fix [missing_closing_brace]: added a missing `}` (the one-token repair that moves the fewest statements) * "
        "1:0-1:0'}\n'"}},
      {"a file outside every target gets no stubs", kOutsideUri, std::nullopt, 0, 0, json::array({missing("k1")}),
       std::nullopt, {"null"}},
      {"stubs come before repairs", kModUri, kOneRepair, 1, 1, json::array({missing("k1")}), std::nullopt,
       {"Create localisation stub for `k1` * @localisation key not found: k1 " + stub_command +
            R"(["file:///w/mod/events/a.txt","k1"])",
        "Fix [missing_closing_brace]: added a missing `}` (the one-token repair that moves the fewest statements) * "
        "1:0-1:0'}\n'"}},
      {"one safe repair in range and one outside: the one, then all safe ones", kModUri, kThreeRepairs, 0, 0,
       json::array(), std::nullopt,
       {"Fix [unmatched_closing_brace]: " + std::string(kStray) + " * 0:6-0:7''",
        "Fix all 2 syntax errors kelm repairs 0:6-0:7'' 1:6-1:7''"}},
      {"an unsafe repair is not preferred and not counted", kModUri, kThreeRepairs, 3, 3, json::array(), std::nullopt,
       {"Fix (unsafe) [missing_closing_brace]: left out lines 4-4 3:0-4:0''",
        "Fix all 2 syntax errors kelm repairs 0:6-0:7'' 1:6-1:7''"}},
      {"every repair in range, in order", kModUri, kThreeRepairs, 0, 6, json::array(), std::nullopt,
       {"Fix [unmatched_closing_brace]: " + std::string(kStray) + " * 0:6-0:7''",
        "Fix [unmatched_closing_brace]: " + std::string(kStray) + " * 1:6-1:7''",
        "Fix (unsafe) [missing_closing_brace]: left out lines 4-4 3:0-4:0''",
        "Fix all 2 syntax errors kelm repairs 0:6-0:7'' 1:6-1:7''"}},
      {"a range that covers no repair gives nothing", kModUri, kThreeRepairs, 5, 6, json::array(), std::nullopt,
       {"null"}},
      {"a single safe repair gives no fix-all", kModUri, kOneRepair, 0, 1, json::array(), std::nullopt,
       {"Fix [missing_closing_brace]: added a missing `}` (the one-token repair that moves the fewest statements) * "
        "1:0-1:0'}\n'"}},
      {"a text without problems gives nothing", kModUri, std::string("a = 1\n"), 0, 0, json::array(), std::nullopt,
       {"null"}},
      {"only other kinds", kModUri, kOneRepair, 0, 0, json::array({missing("k1")}),
       std::vector<std::string>{"refactor", "source"}, {"null"}},
      {"only a narrower quickfix kind", kModUri, kOneRepair, 0, 0, json::array({missing("k1")}),
       std::vector<std::string>{"quickfix.foo"}, {"null"}},
      {"only quickfix among others", kModUri, std::nullopt, 0, 0, json::array({missing("k1")}),
       std::vector<std::string>{"refactor", "quickfix"},
       {"Create localisation stub for `k1` * @localisation key not found: k1 " + stub_command +
        R"(["file:///w/mod/events/a.txt","k1"])"}},
  };
  const ScanTarget targets[] = {{"/w/game", TargetRole::Game}, {"/w/mod", TargetRole::Mod}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodeActionRequest request{c.uri, c.start_line, c.end_line, c.diagnostics, c.only};
    // A null text stands for a document that is not open: stubs can still be offered, but there is
    // nothing to repair.
    const json answer = code_actions(request, targets, c.text ? &*c.text : nullptr, PositionEncoding::Utf16);
    EXPECT_EQ(shown(answer), c.expected);
  }
}

TEST(CodeActions, EditsFollowTheEncoding) {
  // "Ærø" is five bytes and three UTF-16 units before the stray brace.
  const std::string text = "x = \"\xC3\x86r\xC3\xB8\" }\n";
  const ScanTarget targets[] = {{"/w/mod", TargetRole::Mod}};
  const CodeActionRequest request{kModUri, 0, 0, json::array(), std::nullopt};
  // The text before the name, `x = "`, is 5 characters, and the closing quote and a space follow
  // it. The brace is therefore at 5 + 3 + 2 = 10 in UTF-16 and at 5 + 5 + 2 = 12 in UTF-8.
  EXPECT_EQ(shown(code_actions(request, targets, &text, PositionEncoding::Utf16)),
            std::vector<std::string>{"Fix [unmatched_closing_brace]: " + std::string(kStray) + " * 0:10-0:11''"});
  EXPECT_EQ(shown(code_actions(request, targets, &text, PositionEncoding::Utf8)),
            std::vector<std::string>{"Fix [unmatched_closing_brace]: " + std::string(kStray) + " * 0:12-0:13''"});
}

// A decisions file that is one long definition, with a stray `}` on its seventh line: the parser
// alone reports the brace its last line leaves unmatched, with nothing to fix there. The editor
// gets the fault where recovery places it, the block holding the brace, and the fix on that line.
TEST(CodeActions, StrayBraceNearTheTopOfALongDefinitionIsFixedWhereItIsReported) {
  std::string text =
      "country_decisions = {\n"
      "\tfirst_nation = {\n"
      "\t\tpotential = {\n"
      "\t\t\tOR = {\n"
      "\t\t\t\tAND = {\n"
      "\t\t\t\t\tOR = {\n"
      "\t\t\t\t\t\t}\n"
      "\t\t\t\t\t\tculture_group = turko_semitic\n"
      "\t\t\t\t\t\tculture_group = berber_group\n"
      "\t\t\t\t\t}\n"
      "\t\t\t\t}\n"
      "\t\t\t}\n"
      "\t\t}\n"
      "\t}\n";
  // Each round adds six lines whose braces balance, so the length grows while the one fault stays
  // near the top.
  for (int i = 0; i < 800; ++i)
    text += "\tdecision_" + std::to_string(i) + " = {\n\t\tmajor = yes\n\t\tpotential = {\n\t\t\tNOT = { tag = T" +
            std::to_string(i) + " }\n\t\t}\n\t}\n";
  text += "}\n";
  const ScanTarget targets[] = {{"/w/mod", TargetRole::Mod}};

  const auto diagnostics = document_diagnostics("/w/mod/decisions/a.txt", text, DiagnosticInputs{nullptr, targets});
  const auto brace = std::find_if(diagnostics.begin(), diagnostics.end(),
                                  [](const Diagnostic& d) { return d.code == "unmatched_closing_brace"; });
  // Stops the test when the code is absent, because the checks below read through the iterator.
  ASSERT_NE(brace, diagnostics.end());
  EXPECT_EQ(brace->range.start, (Position{5, 5}));
  EXPECT_TRUE(brace->message.starts_with("lines 6-10 of definition `country_decisions` have a syntax error"))
      << brace->message;

  const CodeActionRequest at_the_fault{"file:///w/mod/decisions/a.txt", 5, 5, json::array(), std::nullopt};
  EXPECT_EQ(shown(code_actions(at_the_fault, targets, &text, PositionEncoding::Utf16)),
            std::vector<std::string>{"Fix (unsafe) [unmatched_closing_brace]: left out lines 6-10 5:0-10:0''"});
  const std::uint32_t last_line = 14 + 800 * 6;
  const CodeActionRequest at_the_end{"file:///w/mod/decisions/a.txt", last_line, last_line, json::array(), std::nullopt};
  // No repair touches the last line, and the only one in the text is unsafe, so there is no
  // fix-all either.
  EXPECT_EQ(shown(code_actions(at_the_end, targets, &text, PositionEncoding::Utf16)), std::vector<std::string>{"null"});
}

TEST(CodeActions, RequestParams) {
  const json params = {
      {"textDocument", {{"uri", kModUri}}},
      {"range", {{"start", {{"line", 2}, {"character", 0}}}, {"end", {{"line", 4}, {"character", 3}}}}},
      {"context", {{"diagnostics", json::array({missing("k")})}, {"only", {"quickfix"}}}}};
  // The request takes only the line numbers from the range; the characters 0 and 3 are not kept.
  const CodeActionRequest request = CodeActionRequest::from_json(params);
  EXPECT_EQ(request.uri, kModUri);
  EXPECT_EQ(request.start_line, 2u);
  EXPECT_EQ(request.end_line, 4u);
  EXPECT_EQ(request.diagnostics, json::array({missing("k")}));
  EXPECT_EQ(request.only, std::vector<std::string>{"quickfix"});
  // Without `only` the filter must be absent rather than an empty list, since absent is what
  // stands for every kind.
  json without_only = params;
  without_only["context"].erase("only");
  EXPECT_FALSE(CodeActionRequest::from_json(without_only).only.has_value());
  // The context is required: its absence surfaces as a JSON exception and not as a request without
  // diagnostics.
  json no_context = params;
  no_context.erase("context");
  EXPECT_THROW(CodeActionRequest::from_json(no_context), json::exception);
}

}  // namespace
}  // namespace kelm_lsp::code_action_tests
