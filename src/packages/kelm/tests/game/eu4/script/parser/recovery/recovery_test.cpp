#include "kelm/game/eu4/script/parser/recovery/recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "game/eu4/script/parser/render.h"

namespace kelm::game::eu4::script::parser {
namespace {

using model::document::LineRange;
using model::document::RepairProposal;
using model::document::SourceRepair;
using model::document::SourceRepairEdit;
using model::document::SourceRepairEvidence;
using testing::render;
using testing::render_codes;

ParsedStatements recovered(const std::string& text) { return parse_clausewitz_statements(ScriptSyntax::Clausewitz, text); }

TEST(RecoveryTest, OneTokenRepairs) {
  struct Case {
    std::string name;
    std::string text;
    std::string statements;
    ParseDiagnosticCode code;
    std::string message;
    SourceRepair repair;
    SpanRange span;
  };
  const Case cases[] = {
      {"missing closing brace at the end of an indented block", "a = {\n\tb = 1\n\tc = 2\nd = 3\n",
       "a={b=n:1 c=n:2} d=n:3", ParseDiagnosticCode::MissingClosingBrace,
       "a block is missing its closing brace before this line",
       {SourceRepairEdit::InsertedClosingBrace, SourceRepairEvidence::OnlyReading},
       SpanRange::empty_at(Span{4, 1, 20})},
      {"stray closing brace between definitions", "a = { b = 1 }\n}\nc = 2\n", "a={b=n:1} c=n:2",
       ParseDiagnosticCode::UnmatchedClosingBrace, "unexpected closing brace without an opening block",
       {SourceRepairEdit::RemovedClosingBrace, SourceRepairEvidence::OnlyReading},
       SpanRange{Span{2, 1, 14}, Span{2, 2, 15}}},
      {"block body without its opening brace", "a =\n\tb = 1\n\tc = 2\n}\nd = 3\n", "a={b=n:1 c=n:2} d=n:3",
       ParseDiagnosticCode::MissingOpeningBrace, "a block value is missing its opening brace",
       {SourceRepairEdit::InsertedOpeningBrace, SourceRepairEvidence::OnlyReading},
       SpanRange::empty_at(Span{1, 4, 3})},
      {"unclosed string", "a = \"abc\nb = 2\n", "a=\"abc\" b=n:2", ParseDiagnosticCode::UnterminatedString,
       "string has no closing quote; it ends at the end of its line",
       {SourceRepairEdit::ClosedStringAtLineEnd, SourceRepairEvidence::OnlyReading},
       SpanRange{Span{1, 5, 4}, Span{3, 1, 15}}},
      {"inner closing brace that fewest moves explain", "k = {\n\tx = 1\n\tlimit = {\n\t\ty = 1\n}\nz = 1\n",
       "k={x=n:1 limit={y=n:1}} z=n:1", ParseDiagnosticCode::MissingClosingBrace,
       "a block is missing its closing brace before this line",
       {SourceRepairEdit::InsertedClosingBrace, SourceRepairEvidence::SmallestChange},
       SpanRange::empty_at(Span{5, 1, 32})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = recovered(c.text);
    EXPECT_EQ(render(p.statements), c.statements);
    ASSERT_EQ(p.diagnostics.size(), 1u) << p;
    const auto& d = p.diagnostics[0];
    EXPECT_EQ(d.code, c.code);
    EXPECT_EQ(d.message, c.message);
    EXPECT_EQ(d.repair, c.repair);
    EXPECT_EQ(d.span, c.span);
    EXPECT_FALSE(d.isolation);
  }
}

TEST(RecoveryTest, AmbiguousDefinitionLeavesOutTheOffendingLines) {
  const auto p = recovered("a = {\n\tb = {\n\t\tc = 1\n\td = 2\n}\ne = 1\n");
  EXPECT_EQ(render(p.statements), "a={d=n:2} e=n:1");
  ASSERT_EQ(p.diagnostics.size(), 1u);
  const auto& d = p.diagnostics[0];
  EXPECT_EQ(d.code, ParseDiagnosticCode::MissingClosingBrace);
  EXPECT_EQ(d.message,
            "lines 2-3 of definition `a` have a syntax error with no trustworthy repair; they are left out");
  EXPECT_EQ(d.span, (SpanRange{Span{2, 2, 7}, Span{2, 3, 8}}));
  EXPECT_FALSE(d.repair);
  ASSERT_TRUE(d.isolation);
  EXPECT_EQ(d.isolation->definition, "a");
  EXPECT_EQ(d.isolation->end_line, 5u);
  EXPECT_EQ(d.isolation->dropped, (LineRange{2, 3}));
  const std::vector<RepairProposal> proposals = {
      {SourceRepairEdit::InsertedClosingBrace, 5, 1, 28},
      {SourceRepairEdit::InsertedClosingBrace, 4, 2, 22},
      {SourceRepairEdit::RemovedOpeningBrace, 2, 6, 11},
  };
  EXPECT_EQ(d.isolation->proposals, proposals);
}

TEST(RecoveryTest, UnreadableDefinitionLeftOutWhole) {
  // The mixed indentation of the broken line gives no trusted part to leave out.
  const auto p = recovered("a = {\n \tb = { {\n}\nc = 1\n");
  EXPECT_EQ(render(p.statements), "c=n:1");
  ASSERT_EQ(p.diagnostics.size(), 1u);
  const auto& d = p.diagnostics[0];
  EXPECT_EQ(d.message, "definition `a` has a syntax error with no trustworthy repair; it is left out");
  EXPECT_EQ(d.span, (SpanRange{Span{1, 1, 0}, Span{1, 2, 1}}));
  ASSERT_TRUE(d.isolation);
  EXPECT_EQ(d.isolation->end_line, 3u);
  EXPECT_FALSE(d.isolation->dropped);

  // Leaving it out would let an earlier definition of the same key stand in: the pass gives up,
  // and the first reading stands with its missing brace placed at its block.
  const std::string twice = "a = 1\na = {\n \tb = { {\n}\nc = 1\n";
  ParsedStatements stands = parse_unrecovered_statements(ScriptSyntax::Clausewitz, twice);
  locate_unclosed_block(twice, stands.diagnostics);
  EXPECT_EQ(recovered(twice), stands);
}

// A stray `}` where the pass used to give up and leave the first parse, which reports the brace
// that ends up unmatched (often the file's last) with no repair.
TEST(RecoveryTest, StrayClosingBraceThatUsedToDefeatThePass) {
  struct Case {
    std::string name;
    std::string text;
    std::string statements;
    std::string codes;
    Span at;  // where the one diagnostic starts
  };
  const Case cases[] = {
      {"among the lines of a file commented out whole", "# a = {\n#\tb = 1\n}\n# }\n", "#a = { #b = 1 #}",
       "unmatched_closing_brace+r", Span{3, 1, 16}},
      {"among comments before the first key", "# old\n\t}\nb = 1\n", "#old b=n:1", "unmatched_closing_brace+r",
       Span{2, 2, 7}},
      // Both removals make the same script; the earlier brace goes, as on any tie.
      {"two removals that differ only in the block a comment lands in",
       "a = {\n\tb = {\n\t\tc = 1\n\t}\n\t#}\n\t}\n\td = 1\n}\n", "a={b={c=n:1 #}} d=n:1}",
       "unmatched_closing_brace+r", Span{4, 2, 22}},
      {"closing the definition early, with no repair to trust: left out whole, the next one kept",
       "e = {\n\to = {\n\t\tn = 1\n\t\ta = {\n\t\t\tf = 1\n\t\t}\n}\n\t\tm = 2\n\t}\n\to = 3\n}\nx = 1\n", "x=n:1",
       "unmatched_closing_brace", Span{1, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = recovered(c.text);
    EXPECT_EQ(render(p.statements), c.statements);
    EXPECT_EQ(render_codes(p.diagnostics), c.codes) << p;
    if (!p.diagnostics.empty()) EXPECT_EQ(p.diagnostics[0].span.start, c.at);
  }
}

TEST(RecoveryTest, DefinitionSplitAtColumnOneIsReadAsOne) {
  const auto p = recovered("x = {\ny = 1\n}\nz = 2\n}\n");
  EXPECT_EQ(render(p.statements), "x={y=n:1} z=n:2");
  EXPECT_EQ(render_codes(p.diagnostics), "unmatched_closing_brace+r");
  EXPECT_EQ(p.diagnostics[0].span.start, (Span{5, 1, 20}));
}

TEST(RecoveryTest, FaultsInTheMiddleOfALongFileKeepTheirLineNumbers) {
  auto long_file = [](const std::string& broken) {
    std::string text = "# header\n";
    for (int i = 0; i < 300; ++i)
      text += i == 150 ? broken : "def_" + std::to_string(i) + " = {\n\tx = " + std::to_string(i) + "\n\tlimit = {\n\t\ty = 1\n\t}\n}\n";
    return text;
  };
  // Every good definition is six lines; definition 150 starts on line 2 + 150 * 6 = 902.
  const auto unclosed = recovered(long_file("def_150 = {\n\tx = 150\n\tlimit = {\n\t\ty = 1\n}\n"));
  ASSERT_EQ(unclosed.diagnostics.size(), 1u);
  EXPECT_EQ(unclosed.diagnostics[0].code, ParseDiagnosticCode::MissingClosingBrace);
  EXPECT_EQ(unclosed.diagnostics[0].span.start.line, 906u);
  EXPECT_EQ(unclosed.statements.size(), 301u);

  const auto stray = recovered(long_file("def_150 = { x = 150 }\n}\n"));
  ASSERT_EQ(stray.diagnostics.size(), 1u);
  EXPECT_EQ(stray.diagnostics[0].repair,
            (SourceRepair{SourceRepairEdit::RemovedClosingBrace, SourceRepairEvidence::OnlyReading}));
  EXPECT_EQ(stray.diagnostics[0].span.start.line, 903u);

  const auto string = recovered(long_file("def_150 = { x = \"open\n}\n"));
  ASSERT_EQ(string.diagnostics.size(), 1u);
  EXPECT_EQ(string.diagnostics[0].code, ParseDiagnosticCode::UnterminatedString);
  EXPECT_EQ(string.diagnostics[0].span.start.line, 902u);
  EXPECT_EQ(string.statements.size(), 301u);
  EXPECT_EQ(render({string.statements.back()}), "def_299={x=n:299 limit={y=n:1}}");
}

TEST(RecoveryTest, BudgetStopsPathologicalInput) {
  // One unclosed definition of 12,000 bare items, one a line: a closing brace inserted at any
  // line start passes the edit screen (nothing after it opens a block or takes a value), and
  // each costs a trial parse of the whole definition, so the budget runs out and the first pass
  // stands.
  std::string text = "a = {\n";
  for (int i = 0; i < 12000; ++i) text += "\tx\n";
  const auto first = parse_unrecovered_statements(ScriptSyntax::Clausewitz, text);
  EXPECT_FALSE(recover_statements(text, first.diagnostics, nullptr));
  // The first reading stands, its missing brace told at the one block left open.
  const auto read = recovered(text);
  EXPECT_EQ(read.statements, first.statements);
  ASSERT_EQ(read.diagnostics.size(), 1u);
  EXPECT_EQ(read.diagnostics[0].message, messages::kOpeningBraceNeverClosed);
  EXPECT_EQ(read.diagnostics[0].span.start.line, 1u);

  // 6,000 brace tokens in one unclosed definition: the screen lets only two of its 6,000 edits
  // through, the brace closed at its end and the last one left out, and the first is taken.
  std::string braces = "a = {";
  for (int i = 0; i < 3000; ++i) braces += "{}";
  const auto braces_read = recovered(braces);
  EXPECT_EQ(render_codes(braces_read.diagnostics), "missing_closing_brace+r");
  ASSERT_EQ(braces_read.statements.size(), 1u);
  EXPECT_EQ(braces_read.statements[0].value().items().size(), 3000u);
}

// A .gui file is one definition of thousands of lines. With one block's closing brace gone, the
// missing brace is reported at the block it belongs to, not at the end of the file: where the
// repair search is beyond the budget it is not begun and the indentation tells the block; near
// the end the search reaches the same block. A block indented too deep elsewhere in the file, as
// the game's own files have, does not mislead it.
TEST(RecoveryTest, BraceMissingInOneLongDefinitionIsReportedAtItsBlock) {
  struct Case {
    const char* name;
    int broken;  // the window whose closing brace is missing
    int sloppy;  // a window written one level too deep, or -1
  };
  const Case cases[] = {{"in the middle", 1500, -1}, {"near the top", 40, 2000}, {"near the end", 2990, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "guiTypes = {\n";
    std::size_t line = 1;
    std::size_t opening_line = 0;
    for (int i = 0; i < 3000; ++i) {
      const std::string indent = i == c.sloppy ? "\t\t" : "\t";
      text += indent + "windowType = {\n\t\tname = \"w" + std::to_string(i) + "\"\n\t\tposition = { x = 1 y = 2 }\n";
      if (i == c.broken) opening_line = line + 1;
      line += 3;
      if (i != c.broken) {
        text += "\t}\n";
        ++line;
      }
    }
    text += "}\n";
    const auto read = recovered(text);
    const auto missing =
        std::ranges::find(read.diagnostics, ParseDiagnosticCode::MissingClosingBrace, &ParseDiagnostic::code);
    ASSERT_NE(missing, read.diagnostics.end()) << render_codes(read.diagnostics);
    EXPECT_EQ(missing->span.start.line, opening_line) << missing->message;
  }
}

// A whole file that is one long definition (a decisions file, say) with a stray `}` near its top:
// of its tens of thousands of one-token edits only the few the edit screen lets through cost a
// trial parse, so the pass reaches its choice instead of giving up on the budget, and it places
// the fault where the brace is rather than at the brace left unmatched at the end.
TEST(RecoveryTest, StrayClosingBraceNearTheTopOfALongDefinition) {
  // 800 decisions of 24 tokens after the broken one: candidates x (length + 1) is over 100
  // million token units.
  constexpr int kDecisions = 800;
  const auto file = [](const std::string& stray) {
    std::string text =
        "country_decisions = {\n"                      // 1
        "\tfirst_nation = {\n"                         // 2
        "\t\tpotential = {\n"                          // 3
        "\t\t\tOR = {\n"                               // 4
        "\t\t\t\tAND = {\n"                            // 5
        "\t\t\t\t\tOR = {\n" +                         // 6
        stray +                                        // 7
        "\t\t\t\t\t\tculture_group = turko_semitic\n"  // 8
        "\t\t\t\t\t\tculture_group = berber_group\n"   // 9
        "\t\t\t\t\t}\n"                                // 10
        "\t\t\t\t\tOR = {\n"                           // 11
        "\t\t\t\t\t\tcapital_scope = { area = kabylia_area }\n"
        "\t\t\t\t\t}\n"
        "\t\t\t\t}\n"
        "\t\t\t}\n"
        "\t\t}\n"
        "\t}\n";
    for (int i = 0; i < kDecisions; ++i)
      text += "\tdecision_" + std::to_string(i) + " = {\n\t\tmajor = yes\n\t\tpotential = {\n\t\t\tNOT = { tag = T" +
              std::to_string(i) + " }\n\t\t}\n\t}\n";
    return text + "}\n";
  };
  struct Case {
    std::string name;
    std::string stray;
    std::string message;
    std::uint64_t line;  // where the diagnostic starts
    std::optional<LineRange> dropped;
  };
  const Case cases[] = {
      {"indented as the lines around it: the block that holds it is left out", "\t\t\t\t\t\t}\n",
       "lines 6-10 of definition `country_decisions` have a syntax error with no trustworthy repair; "
       "they are left out",
       6, LineRange{6, 10}},
      // Every line after it is indented one level deeper than the braces say, so no part of
      // the definition reads; the brace is still among the repairs proposed.
      {"at column 1: the definition is left out whole", "}\n",
       "definition `country_decisions` has a syntax error with no trustworthy repair; it is left out", 1,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = file(c.stray);
    const auto p = recovered(text);
    ASSERT_EQ(p.diagnostics.size(), 1u) << render_codes(p.diagnostics);
    const auto& d = p.diagnostics[0];
    EXPECT_EQ(d.code, ParseDiagnosticCode::UnmatchedClosingBrace);
    EXPECT_EQ(d.message, c.message);
    EXPECT_EQ(d.span.start.line, c.line);
    ASSERT_TRUE(d.isolation);
    EXPECT_EQ(d.isolation->dropped, c.dropped);
    const std::string line_6 = "\t\t\t\t\tOR = {\n";
    const std::uint64_t brace_at = text.find(line_6) + line_6.size() + c.stray.size() - 2;
    const RepairProposal stray_removed{SourceRepairEdit::RemovedClosingBrace, 7, c.stray.size() - 1, brace_at};
    EXPECT_NE(std::find(d.isolation->proposals.begin(), d.isolation->proposals.end(), stray_removed),
              d.isolation->proposals.end());
    if (!c.dropped) {
      EXPECT_TRUE(p.statements.empty());
      continue;
    }
    // The rest of the definition is all there.
    const auto& decisions = p.statements[0].value().items();
    ASSERT_EQ(decisions.size(), kDecisions + 1u);
    EXPECT_EQ(render({decisions.front()}), "first_nation={potential={OR={AND={OR={capital_scope={area=kabylia_area}}}}}}");
    EXPECT_EQ(render({decisions.back()}), "decision_799={major=yes potential={NOT={tag=T799}}}");
  }
}

// The parser leaves out a block nested beyond its limit by itself, and no brace edit can mend
// that: such a definition stays as the parser reads it, its readable levels kept, while the
// pass still repairs the other definitions.
TEST(RecoveryTest, DefinitionPastTheNestingLimitKeepsItsReadableLevels) {
  const std::string deep = "a = " + std::string(300, '{') + "x" + std::string(300, '}') + "\n";
  struct Case {
    std::string name;
    std::string text;
    std::string codes;
    std::size_t statements;
  };
  const Case cases[] = {
      {"alone", deep, "invalid_value", 1},
      {"with a stray brace after it", deep + "b = { c = 1 }\n}\nd = 2\n", "invalid_value unmatched_closing_brace+r", 3},
      {"with a stray brace before it", "b = { c = 1 }\n}\n" + deep, "invalid_value unmatched_closing_brace+r", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = recovered(c.text);
    EXPECT_EQ(render_codes(p.diagnostics), c.codes) << p;
    ASSERT_EQ(p.statements.size(), c.statements);
    const auto key_a = [](const AstStatement& s) { return s.key() == "a"; };
    const auto a = std::find_if(p.statements.begin(), p.statements.end(), key_a);
    ASSERT_NE(a, p.statements.end());
    // Exactly as the first pass reads it, spans included.
    const auto first = parse_unrecovered_statements(ScriptSyntax::Clausewitz, c.text);
    const auto first_a = std::find_if(first.statements.begin(), first.statements.end(), key_a);
    ASSERT_NE(first_a, first.statements.end());
    EXPECT_EQ(*a, *first_a);
    std::size_t levels = 0;
    for (const AstValue* v = &a->value(); v->is_block() && !v->items().empty(); v = &v->items().front().value())
      ++levels;
    EXPECT_EQ(levels, kMaxNestingDepth - 1);
    const auto limit = std::find_if(p.diagnostics.begin(), p.diagnostics.end(),
                                    [](const ParseDiagnostic& d) { return is_nesting_limit(d); });
    ASSERT_NE(limit, p.diagnostics.end());
    EXPECT_EQ(limit->message, "block nested deeper than 256 levels; it is left out");
    EXPECT_FALSE(limit->isolation);
  }
}

TEST(RecoveryTest, ScorerSeparatesReadingsAndLuaNeverRecovers) {
  // Two readings the indentation cannot tell apart; a scorer that prefers the one with the
  // assignment kept inside `b` decides it.
  const std::string text = "a = {\n\tb = {\n\t\tc = 1\n\td = 2\n}\ne = 1\n";
  const CandidateScorer scorer = [](const std::vector<AstStatement>& statements) -> std::uint64_t {
    return render(statements) == "a={b={c=n:1 d=n:2}}" ? 0 : 1;
  };
  const auto p = recover_statements(text, parse_unrecovered_statements(ScriptSyntax::Clausewitz, text).diagnostics, &scorer);
  ASSERT_TRUE(p);
  EXPECT_EQ(render(p->statements), "a={b={c=n:1 d=n:2}} e=n:1");
  ASSERT_EQ(p->diagnostics.size(), 1u);
  EXPECT_EQ(p->diagnostics[0].repair,
            (SourceRepair{SourceRepairEdit::InsertedClosingBrace, SourceRepairEvidence::OnlySchemaValid}));

  // The uncached entry by path: Lua text keeps its first pass.
  const auto [lua, lua_diags] = parse_cache::parse_clausewitz_for_path("common/defines.lua", "a = { b = 1 }\n}\n");
  EXPECT_EQ(render_codes(lua_diags), "unmatched_closing_brace");
  const auto [txt, txt_diags] = parse_cache::parse_clausewitz_for_path("common/x.txt", "a = { b = 1 }\n}\n");
  EXPECT_EQ(render_codes(txt_diags), "unmatched_closing_brace+r");
  EXPECT_EQ(txt.path, "common/x.txt");
}

}  // namespace
}  // namespace kelm::game::eu4::script::parser
