// The edit screen may only turn away what a trial parse would refuse: over random token soups,
// every edit whose trial parse reads cleanly as one assignment passes the screen, and every run
// that parses with all diagnostics repaired is balanced.

#include "kelm/game/eu4/script/parser/recovery/edit_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/script/parser/tokenizer.h"

namespace kelm::game::eu4::script::parser::recovery {
namespace {

ParsedStatements trial_of(std::vector<Token> run) {
  const Span end = run.empty() ? Span{} : run.back().span.end;
  run.push_back(Token{TokenKind::Eof, false, {}, SpanRange{end, end}});
  return parse_token_stream(run);
}

bool reads_as_one_assignment(const ParsedStatements& p) {
  if (p.has_unrepaired_error()) return false;
  std::size_t assignments = 0;
  for (const auto& s : p.statements) {
    if (s.is_assignment())
      ++assignments;
    else if (!s.is_comment())
      return false;
  }
  return assignments == 1;
}

std::vector<Token> edited(std::span<const Token> run, const RunEdit& edit) {
  std::vector<Token> out(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(edit.keep_until));
  if (edit.insert == RunEdit::Insert::OpenBrace) out.push_back(Token{TokenKind::OpenBrace, false, {}, {}});
  if (edit.insert == RunEdit::Insert::CloseBrace) out.push_back(Token{TokenKind::CloseBrace, false, {}, {}});
  out.insert(out.end(), run.begin() + static_cast<std::ptrdiff_t>(edit.resume_at), run.end());
  return out;
}

TEST(EditScreenTest, TurnsAwayOnlyWhatCannotRead) {
  static const char* kPieces[] = {"a ", "b = ", "= ", "{ ", "} ", "{ ", "} ", "\n", "\n\t", "x = y\n", "c = {\n",
                                  "}\n", "# c\n", "yes ", "1 ", "\"s\" ", "k = v ", "d =\n"};
  std::mt19937 rng(39);
  std::size_t turned_away = 0;
  std::size_t readable = 0;
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const int pieces = 1 + static_cast<int>(rng() % 24);
    for (int i = 0; i < pieces; ++i) text += kPieces[rng() % std::size(kPieces)];
    std::vector<Token> run = tokenize(text, ScriptSyntax::Clausewitz).tokens;
    run.pop_back();  // the Eof
    const EditScreen screen(run);
    const std::size_t n = run.size();

    std::vector<RunEdit> edits;
    for (std::size_t i = 0; i < n; ++i) {
      if (run[i].kind == TokenKind::OpenBrace || run[i].kind == TokenKind::CloseBrace)
        edits.push_back({i, RunEdit::Insert::None, i + 1});
      edits.push_back({i + 1, RunEdit::Insert::OpenBrace, i + 1});
    }
    for (std::size_t g = 0; g <= n; ++g) edits.push_back({g, RunEdit::Insert::CloseBrace, g});
    for (std::size_t b = 0; b < n; ++b)
      for (std::size_t e = b + 1; e <= n; ++e) edits.push_back({b, RunEdit::Insert::None, e});
    for (const RunEdit& edit : edits) {
      const bool reads = reads_as_one_assignment(trial_of(edited(run, edit)));
      const bool may = screen.may_read_as_one_assignment(edit);
      readable += reads;
      turned_away += !may;
      EXPECT_TRUE(!reads || may) << text << "\nedit " << edit.keep_until << " " << static_cast<int>(edit.insert) << " "
                                 << edit.resume_at;
    }
    for (std::size_t b = 0; b <= n; ++b) {
      for (std::size_t e = b; e <= n; ++e) {
        const std::vector<Token> part(run.begin() + static_cast<std::ptrdiff_t>(b), run.begin() + static_cast<std::ptrdiff_t>(e));
        if (!trial_of(part).has_unrepaired_error()) {
          EXPECT_TRUE(screen.balanced(b, e)) << text << "\n" << b << "-" << e;
        }
      }
    }
  }
  // The screen does turn edits away, and the soups hold readable ones.
  EXPECT_GT(turned_away, 10000u);
  EXPECT_GT(readable, 100u);
}

// A definition with one closing brace missing near its end: a closing brace fits before nearly
// every token, but only near the end does the rest not read as more statements; the screen lets
// through few more than those.
TEST(EditScreenTest, PassesFewEditsOfAnOpenBlock) {
  std::string text = "a = {\n\tb = {\n";
  for (int i = 0; i < 20; ++i) text += "\t\tx = y\n";
  text += "\t}\n\tc = {\n\t\tz = w\n}\n";
  std::vector<Token> run = tokenize(text, ScriptSyntax::Clausewitz).tokens;
  run.pop_back();
  const EditScreen screen(run);
  std::size_t passed = 0;
  std::size_t reads = 0;
  for (std::size_t g = 1; g <= run.size(); ++g) {
    const RunEdit edit{g, RunEdit::Insert::CloseBrace, g};
    passed += screen.may_read_as_one_assignment(edit);
    reads += reads_as_one_assignment(trial_of(edited(run, edit)));
  }
  EXPECT_GE(run.size(), 90u);
  EXPECT_GE(reads, 1u);
  EXPECT_LE(passed, reads + 2);
}

}  // namespace
}  // namespace kelm::game::eu4::script::parser::recovery
