#include "kelm/game/eu4/script/parser/tokenizer.h"

#include "kelm/game/eu4/script/parser/scalar_value.h"
#include "kelm/game/eu4/script/parser/scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelm::game::eu4::script::parser {
namespace {

// Tokens rendered compactly: kind names, with the text in brackets when there is one.
std::string render(const std::vector<Token>& tokens) {
  std::string out;
  for (const auto& t : tokens) {
    if (!out.empty()) out += ' ';
    out += token_kind_name(t.kind);
    if (t.kind == TokenKind::Bool) out += t.flag ? "(yes)" : "(no)";
    if (!t.text.empty()) out += "[" + std::string(t.text) + "]";
  }
  return out;
}

TEST(TokenizerTest, TokenKindsAndTexts) {
  struct Case {
    ScriptSyntax syntax;
    std::string text;
    std::string expected;
  };
  const ScriptSyntax C = ScriptSyntax::Clausewitz, L = ScriptSyntax::Lua;
  const Case cases[] = {
      {C, "", "Eof"},
      {C, "a=b", "Word[a] Equals Word[b] Eof"},
      {C, "a>=5", "Word[a>] Equals Number[5] Eof"},
      {C, "a > = 5", "Word[a] Word[>] Equals Number[5] Eof"},
      {C, "a > 5", "Word[a] Word[>] Number[5] Eof"},
      {C, "x = -", "Word[x] Equals Number[-] Eof"},
      {C, "yes no Yes yess", "Bool(yes) Bool(no) Word[Yes] Word[yess] Eof"},
      {C, "a,b", "Word[a,b] Eof"},
      {L, "a,b", "Word[a] Comma Word[b] Eof"},
      {L, "a--b", "Word[a] Comment[b] Eof"},
      {L, "a-b", "Word[a-b] Eof"},
      {C, "a--b", "Word[a--b] Eof"},
      {C, "\"a # b\" x\"y\"", "QuotedString[a # b] Word[x\"y\"] Eof"},
      {C, ".5 -.5 1444.11.11 1. 1e5 1.5e+3 1e --1 -", "Word[.5] Number[-.5] Number[1444.11.11] Number[1.] Number[1e5] Number[1.5e+3] Word[1e] Word[--1] Number[-] Eof"},
      {C, "a\r\n", "Word[a] Newline Eof"},
      {C, "a\rb", "Word[a] Word[b] Eof"},
      {C, "# note \r\nx", "Comment[note] Newline Word[x] Eof"},
      {C, "{}}", "OpenBrace CloseBrace CloseBrace Eof"},
      {C, "\xC2\xA0yes\xC2\xA0", "Bool(yes) Eof"},
      {C, "\x0Bx", "Word[x] Eof"},
      {L, "--[==[ a ]=] b ]==] c", "Comment[[==[ a ]=] b ]==]] Word[c] Eof"},
      {L, "--[ x", "Comment[[ x] Eof"},
      {L, "x = { 1, 2 } -- end", "Word[x] Equals OpenBrace Number[1] Comma Number[2] CloseBrace Comment[end] Eof"},
      {C, R"("a\"b" c)", R"(QuotedString[a\"b] Word[c] Eof)"},
  };
  for (const auto& c : cases) {
    const auto r = tokenize(c.text, c.syntax);
    EXPECT_EQ(render(r.tokens), c.expected) << c.text;
    EXPECT_TRUE(r.diagnostics.empty()) << c.text;
  }
}

TEST(TokenizerTest, Positions) {
  const auto empty = tokenize("", ScriptSyntax::Clausewitz);
  ASSERT_EQ(empty.tokens.size(), 1u);
  EXPECT_EQ(empty.tokens[0].span, SpanRange::empty_at(Span{1, 1, 0}));

  // A two-byte character advances the column by two.
  const auto r = tokenize("\xC3\xA9 a\n\"x\ny\" b", ScriptSyntax::Clausewitz);
  ASSERT_EQ(r.tokens.size(), 6u);
  EXPECT_EQ(r.tokens[0].span, (SpanRange{Span{1, 1, 0}, Span{1, 3, 2}}));
  EXPECT_EQ(r.tokens[1].span.start, (Span{1, 4, 3}));
  EXPECT_EQ(r.tokens[2].kind, TokenKind::Newline);
  EXPECT_EQ(r.tokens[2].span, (SpanRange{Span{1, 5, 4}, Span{2, 1, 5}}));
  // A string spanning two lines ends on the second line.
  EXPECT_EQ(r.tokens[3].text, "x\ny");
  EXPECT_EQ(r.tokens[3].span, (SpanRange{Span{2, 1, 5}, Span{3, 3, 10}}));
  EXPECT_EQ(r.tokens[4].span.start, (Span{3, 4, 11}));
  EXPECT_EQ(r.tokens[5].span, SpanRange::empty_at(Span{3, 5, 12}));

  // An escaped line feed inside a string advances the line.
  const auto e = tokenize("\"a\\\nb\" c", ScriptSyntax::Clausewitz);
  EXPECT_EQ(e.tokens[1].span.start, (Span{2, 4, 7}));
}

TEST(TokenizerTest, LexicalProblems) {
  const auto s = tokenize("a = \"abc", ScriptSyntax::Clausewitz);
  EXPECT_EQ(render(s.tokens), "Word[a] Equals QuotedString[abc] Eof");
  ASSERT_EQ(s.diagnostics.size(), 1u);
  EXPECT_EQ(s.diagnostics[0].code, ParseDiagnosticCode::UnterminatedString);
  EXPECT_EQ(s.diagnostics[0].message, "string has no closing quote before end of file");
  EXPECT_EQ(s.diagnostics[0].span, (SpanRange{Span{1, 5, 4}, Span{1, 9, 8}}));
  EXPECT_FALSE(s.diagnostics[0].repair);

  const auto bs = tokenize("\"ab\\", ScriptSyntax::Clausewitz);
  ASSERT_EQ(bs.diagnostics.size(), 1u);
  EXPECT_EQ(bs.tokens[0].text, "ab\\");

  const auto lua = tokenize("--[==[ open\nmore", ScriptSyntax::Lua);
  ASSERT_EQ(lua.diagnostics.size(), 1u);
  EXPECT_EQ(lua.diagnostics[0].code, ParseDiagnosticCode::UnterminatedLuaBlockComment);
  EXPECT_EQ(lua.diagnostics[0].message, "unterminated Lua block comment --[==[");
  EXPECT_EQ(lua.diagnostics[0].span, (SpanRange{Span{1, 1, 0}, Span{2, 5, 16}}));
  const auto lua0 = tokenize("--[[ open", ScriptSyntax::Lua);
  EXPECT_EQ(lua0.diagnostics.at(0).message, "unterminated Lua block comment --[[");
}

TEST(TokenizerTest, StringClosedAtItsLineEnd) {
  const std::string text = "a = \"open\r\nb = \"ok\"\n";
  const auto r = tokenize(text, ScriptSyntax::Clausewitz, 4);
  EXPECT_EQ(render(r.tokens), "Word[a] Equals QuotedString[open] Newline Word[b] Equals QuotedString[ok] Newline Eof");
  EXPECT_TRUE(r.diagnostics.empty());
  EXPECT_EQ(r.tokens[2].span.end, (Span{1, 10, 9}));
  // Without a line break after it, the string still runs to the end and is reported.
  EXPECT_EQ(tokenize("a = \"open", ScriptSyntax::Clausewitz, 4).diagnostics.size(), 1u);
}

// The one-pass check for the common number shape agrees with the full number rule on every
// short word over the characters that matter to it.
TEST(TokenizerTest, NumberWordsFollowTheNumberRule) {
  const std::string alphabet = "09-.eE+a";
  std::vector<std::string> words = {""};
  for (int length = 1; length <= 5; ++length) {
    std::vector<std::string> longer;
    for (const std::string& w : words)
      for (const char c : alphabet) longer.push_back(w + c);
    words = std::move(longer);
    for (const std::string& w : words) {
      if (w.front() != '-' && (w.front() < '0' || w.front() > '9')) continue;
      EXPECT_EQ(is_number_word(w), is_script_number(w)) << w;
    }
  }
}

}  // namespace
}  // namespace kelm::game::eu4::script::parser
