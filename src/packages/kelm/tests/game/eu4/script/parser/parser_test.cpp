/*
 * Checks parsing from text to statements and diagnostics, mostly with tables that give the
 * expected tree in the short form written by render. The reference route runs the tokeniser and
 * then the token parser; the direct parser is held against it and must either give the same
 * statements or give up. Other tests fix exact spans, messages and repairs, the choice of syntax
 * by path, and the limits on text size and nesting depth.
 */
#include "kelm/game/eu4/script/parser/parser.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "kelm/game/eu4/script/parser/plain_parser.h"
#include "game/eu4/script/parser/render.h"
#include "kelm/game/eu4/script/parser/tokenizer.h"

namespace kelm::game::eu4::script::parser {
namespace {

using model::document::SourceRepair;
using model::document::SourceRepairEdit;
using model::document::SourceRepairEvidence;
using testing::render;
using testing::render_codes;

TEST(ParserTest, StatementShapes) {
  // In the expected text, "n:" marks a number value and "#" a comment. In the codes, "+r" marks a
  // diagnostic that carries a repair; the Lua case of a missing value has none.
  struct Case {
    ScriptSyntax syntax;
    std::string text;
    std::string statements;
    std::string codes;
  };
  const ScriptSyntax C = ScriptSyntax::Clausewitz, L = ScriptSyntax::Lua;
  // A name on the line after "=" is normally the value, so "a =\nb" gives a=b. If that name is
  // itself followed by "=" and is not indented further than the key, it starts a new statement and
  // the first key is reported as having no value. Indented further, as in "a =\n\tb = c", it joins
  // a chain, and a chain keeps its last value: a=c.
  const Case cases[] = {
      {C, "", "", ""},
      {C, "# a\n#b\n", "#a #b", ""},
      {C, "a { b = c }", "a={b=c}", ""},
      {C, "{ a } { b 1 }", "{a} {b n:1}", ""},
      {C, "a =\nb", "a=b", ""},
      {C, "a = # note\nb", "a=b", ""},
      {C, "a = = b", "a=b", ""},
      {C, "a = w = v", "a=v", ""},
      {C, "x = { a = }", "x={}", "missing_value+r"},
      {C, "a =\nb = c", "b=c", "missing_value+r"},
      {C, "a =\n\tb = c", "a=c", ""},
      {C, "\ta =\nb = c", "b=c", "missing_value+r"},
      {C, "a = # c\n# d\nb = c", "#c #d b=c", "missing_value+r"},
      {C, "a =", "", "missing_value+r"},
      {C, "x = { yes = }", "x={yes=<parse-error>}", "invalid_value missing_closing_brace"},
      {C, "no = { a }", "no={a}", ""},
      {C, "yes", "yes", ""},
      {C, "a = { b = {", "a={b={}}", "missing_closing_brace missing_closing_brace"},
      {C, "} a = b", "a=b", "unmatched_closing_brace"},
      {C, "= a", "a", "invalid_statement_start"},
      {C, "a = }", "", "missing_value+r unmatched_closing_brace"},
      {C, "a = b = }", "a=<parse-error>", "invalid_value"},
      {C, "\"k\" = \"v\" 3 = 4 1.5", "k=\"v\" 3=n:4 n:1.5", ""},
      {C, "a = b c = d", "a=b c=d", ""},
      {C, "a = \"x", "a=\"x\"", "unterminated_string"},
      {L, "a = { 1, 2, 3 }, b = 2", "a={n:1 n:2 n:3} b=n:2", ""},
      {L, "a = }", "", "missing_value unmatched_closing_brace"},
      {L, "a = { --[[ c ]] b }", "a={#[[ c ]] b}", ""},
  };
  for (const auto& c : cases) {
    const auto p = parse_unrecovered_statements(c.syntax, c.text);
    EXPECT_EQ(render(p.statements), c.statements) << c.text;
    EXPECT_EQ(render_codes(p.diagnostics), c.codes) << c.text;
  }
}

TEST(ParserTest, SpansOfStatementsAndBlocks) {
  // Ends are exclusive and a tab counts as one column: the "1" on the second line is at column 6,
  // offset 13. The first block opens at offset 6 and its closing brace is at 15, so the block ends
  // at 16.
  const auto p = parse_unrecovered_statements(ScriptSyntax::Clausewitz, "key = {\n\tx = 1\n}\n{ a }");
  ASSERT_EQ(p.statements.size(), 2u);
  const auto& a = p.statements[0];
  ASSERT_TRUE(a.is_assignment());
  EXPECT_EQ(a.key_span(), (SpanRange{Span{1, 1, 0}, Span{1, 4, 3}}));
  EXPECT_EQ(a.value().span(), (SpanRange{Span{1, 7, 6}, Span{3, 2, 16}}));
  EXPECT_EQ(a.span(), (SpanRange{Span{1, 1, 0}, Span{3, 2, 16}}));
  const auto& inner = a.value().items()[0];
  EXPECT_EQ(inner.value().span(), (SpanRange{Span{2, 6, 13}, Span{2, 7, 14}}));
  const auto& item = p.statements[1];
  ASSERT_TRUE(item.is_item());
  EXPECT_EQ(item.span(), item.value().span());
  EXPECT_EQ(item.span(), (SpanRange{Span{4, 1, 17}, Span{4, 6, 22}}));

  // An unclosed block ends at the last token before the end of the text.
  const auto open = parse_unrecovered_statements(ScriptSyntax::Clausewitz, "a = { b\n");
  EXPECT_EQ(open.statements[0].value().span().end, (Span{2, 1, 8}));
  ASSERT_EQ(open.diagnostics.size(), 1u);
  // The report for the missing brace is an empty range at the point where the block was taken to
  // end.
  EXPECT_EQ(open.diagnostics[0].span, SpanRange::empty_at(Span{2, 1, 8}));
}

TEST(ParserTest, DiagnosticMessagesAndRepairs) {
  // Each of the first four lines causes one diagnostic, and the last causes two: the parser
  // reports the open block and the tokeniser the open string. That makes six.
  const auto p = parse_unrecovered_statements(ScriptSyntax::Clausewitz, "}\n= x\nk = { a = }\nv = u = }\nw = { \"s");
  ASSERT_EQ(p.diagnostics.size(), 6u);
  EXPECT_EQ(p.diagnostics[0].message, "unexpected closing brace without an opening block");
  EXPECT_EQ(p.diagnostics[1].message, "could not parse statement start token");
  EXPECT_EQ(p.diagnostics[2].message, "assignment has no value");
  // The range covers "a =" and stops right after the equals sign, leaving out the blank and the
  // brace.
  EXPECT_EQ(p.diagnostics[2].span, (SpanRange{Span{3, 7, 12}, Span{3, 10, 15}}));
  EXPECT_EQ(p.diagnostics[2].repair,
            (SourceRepair{SourceRepairEdit::RemovedEmptyAssignment, SourceRepairEvidence::NothingLost}));
  EXPECT_EQ(p.diagnostics[3].message, "value parse failed; downgraded to empty identifier");
  EXPECT_EQ(p.diagnostics[4].message, "missing closing brace before end of file");
  // The tokeniser's diagnostics come after the parser's.
  EXPECT_EQ(p.diagnostics[5].message, "string has no closing quote before end of file");
  for (std::size_t i = 0; i < p.diagnostics.size(); ++i) {
    EXPECT_FALSE(p.diagnostics[i].isolation);
    // Only the empty assignment at index 2 has a repair, since dropping it loses nothing.
    if (i != 2) {
      EXPECT_FALSE(p.diagnostics[i].repair);
    }
  }
}

TEST(ParserTest, TokenStreamAndContentEntryPoints) {
  const auto tokens = tokenize("a = { b }", ScriptSyntax::Clausewitz);
  // The two routes can be compared whole because this text is well formed. parse_token_stream sees
  // only the tokens, so any diagnostics from the tokeniser would be missing on its side.
  EXPECT_EQ(parse_token_stream(tokens.tokens), parse_unrecovered_statements(ScriptSyntax::Clausewitz, "a = { b }"));

  // Lua for a LUA extension in capitals: the comma separates values.
  const auto [lua_file, lua_diags] = parse_clausewitz_content("common/defines/x.LUA", "a = { 1,2 }");
  EXPECT_EQ(lua_file.path, "common/defines/x.LUA");
  EXPECT_EQ(render(lua_file.statements), "a={n:1 n:2}");
  // In Clausewitz syntax a comma is part of the word, so "1,2" is one item rather than two.
  const auto [txt_file, txt_diags] = parse_clausewitz_content("common/x.txt", "a = { 1,2 }");
  EXPECT_EQ(render(txt_file.statements), "a={1,2}");
  EXPECT_TRUE(txt_diags.empty());
}

TEST(ParserTest, TooLargeTextIsAReadFailure) {
  // Only the size is looked at, so a view over a small buffer stands in for a huge text.
  const char byte = 'a';
  // The view claims 4294967296 bytes, one more than an unsigned 32-bit number can hold, but only
  // one byte is real. The size has to be rejected before the text is read, or the parser would run
  // out of bounds.
  const std::string_view huge(&byte, std::size_t{1} << 32);
  const auto p = parse_unrecovered_statements(ScriptSyntax::Clausewitz, huge);
  ASSERT_EQ(p.diagnostics.size(), 1u);
  EXPECT_EQ(p.diagnostics[0].code, ParseDiagnosticCode::ReadFailure);
}

// Parsing runs on pool threads with small stacks: deep nesting must not exhaust them.
TEST(ParserTest, HundredThousandNestedBracesOnASmallStack) {
  // The worker writes the result and this thread reads it only after joining, so no lock is
  // needed.
  struct Job {
    std::string text;
    ParsedStatements result;
  } job;
  job.text = "a = " + std::string(100000, '{') + "x" + std::string(100000, '}') + "\nb = 1\n";
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The stack is set to 2 MiB, so a parser or destructor that recursed once per brace would have
  // 100000 frames to fit into it.
  pthread_attr_setstacksize(&attr, std::size_t{2} << 20);
  pthread_t thread;
  // The lambda captures nothing, which lets it convert to the plain function pointer that
  // pthread_create takes; the job travels through the void pointer instead.
  auto run = [](void* arg) -> void* {
    auto* j = static_cast<Job*>(arg);
    j->result = parse_clausewitz_statements(ScriptSyntax::Clausewitz, j->text);
    j->result.statements.clear();  // free the tree on the small stack too
    // The first tree is gone by now, so the text is parsed again to leave statements for the
    // checks after the join. The diagnostics are still those of the first parse.
    j->result.statements = parse_clausewitz_statements(ScriptSyntax::Clausewitz, j->text).statements;
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  // Both statements are there: the parser leaves out the part that is too deep, finds the matching
  // end and goes on to read "b = 1" normally.
  ASSERT_EQ(job.result.statements.size(), 2u);
  EXPECT_EQ(render(std::vector<AstStatement>{job.result.statements[1]}), "b=n:1");
  ASSERT_FALSE(job.result.diagnostics.empty());
  EXPECT_EQ(job.result.diagnostics[0].code, ParseDiagnosticCode::InvalidValue);
  EXPECT_EQ(job.result.diagnostics[0].message, "block nested deeper than 256 levels; it is left out");
}

// The direct parser against the token parser: on every text it either gives up where the token
// parser reports something, or gives exactly the token parser's statements, spans included.
TEST(PlainParserTest, GivesUpExactlyWhereTheTokenParserReportsAndAgreesElsewhere) {
  struct Case {
    const char* name;
    std::string text;
    bool gives_up;
  };
  // Several cases sit on either side of a limit: 256 nested blocks are accepted and 257 are not,
  // while columns, gaps and tokens of 70000 go past what 16 bits can hold and must still come out
  // exact. A line end closes a statement, so "a\n= b" leaves "=" at the start of the next one,
  // which is an error.
  const Case cases[] = {
      {"empty", "", false},
      {"assignments and items", "a = b\nc = 1.5 d \"e f\" -3\n", false},
      {"blocks", "a = { b = { c } { } }\n{ x }\n", false},
      {"key followed by a block", "a{ b }\n", false},
      {"booleans as keys and values", "yes = no\nno { yes }\nyes\n", false},
      {"chain", "a = b = c\n", false},
      {"equals then comment and newline", "a = # note\n  b\n", false},
      {"value on the next line, further right", "a =\n  b = c\n", false},
      {"value on the next line, not followed by =", "a =\nb\n", false},
      {"missing value", "a =\nb = c\n", true},
      {"missing value before a closing brace", "x = { a = }\n", true},
      {"missing value at the end", "a =", true},
      {"boolean key with nothing after =", "yes =", true},
      {"stray closing brace", "a = b }\n", true},
      {"statement starting with =", "= b\n", true},
      {"block not closed", "a = { b\n", true},
      {"string not closed", "a = \"b\n", true},
      {"string with escapes and line breaks", "a = \"x \\\" y\\\nz\nw\" b = 1\n", false},
      {"multi-line string as a key", "\"k\ney\" = v\n", false},
      {"key on the line before its block", "a =\n{\n b\n}\n", false},
      {"= at the start of a line", "a\n= b\n", true},
      {"comments at every level", "# top\na = { # in\n b } # after\n", false},
      {"carriage returns and tabs", "a\t=\tb\r\nc = { d }\r\n", false},
      {"no-break space and form feed at word edges", "a = \xC2\xA0yes\nb = \fc\n", false},
      {"commas belong to words", "a = { 1,2 }\n", false},
      {"numbers and not-quite numbers", "a = { 1444.11.11 -.5 1e5 1e - -- .5 }\n", false},
      {"long keys and values", "a_key_longer_than_eleven = a_value_longer_than_eleven\n", false},
      {"nesting at the limit", std::string(256, '{') + std::string(256, '}'), false},
      {"nesting past the limit", std::string(257, '{') + std::string(257, '}'), true},
      {"column past 65535", std::string(70000, ' ') + "a = b\n", false},
      {"key far before its value", "a =" + std::string(70000, ' ') + "b\n", false},
      {"token longer than 65535 bytes", "a = " + std::string(70000, 'x') + "\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plain = parse_plain_clausewitz(c.text);
    const TokenizeResult tokens = tokenize(c.text, ScriptSyntax::Clausewitz);
    const ParsedStatements full = parse_token_stream(tokens.tokens);
    // Both lists count, because an unclosed string is reported by the tokeniser alone and the
    // parser's own list stays empty for it.
    const bool full_reports = !full.diagnostics.empty() || !tokens.diagnostics.empty();
    // An empty optional means that the direct parser gave up. Both it and the token parser are
    // checked against the table, so they cannot drift together unnoticed.
    EXPECT_EQ(!plain.has_value(), c.gives_up);
    EXPECT_EQ(full_reports, c.gives_up);
    if (plain) {
      EXPECT_EQ(*plain, full.statements);
    }
    // This runs even when the direct parser gave up: the public entry point must return the token
    // parser's statements for broken text as well.
    EXPECT_EQ(parse_unrecovered_statements(ScriptSyntax::Clausewitz, c.text).statements, full.statements);
  }
}

}  // namespace
}  // namespace kelm::game::eu4::script::parser
