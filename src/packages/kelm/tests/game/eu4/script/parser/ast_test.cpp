/*
 * Checks the script tree: how unquoted text is classified, which spans and texts a node keeps
 * through copies, moves and assignments, and how strict equality differs from reading the same.
 * Trees are either put together by hand through the factory functions, which take explicit spans,
 * or parsed from short texts. Two smaller groups cover the choice of syntax from a path and the
 * result that stands for an unreadable file.
 */
#include "kelm/game/eu4/script/parser/ast.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/parser/parsed_statements.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/script/parser/script_syntax.h"

namespace kelm::game::eu4::script::parser {
namespace {

SpanRange range(SpanInt a, SpanInt b) { return SpanRange{Span{1, a + 1, a}, Span{1, b + 1, b}}; }

TEST(ScalarValueTest, FromUnquotedClassifiesLikeTheTokeniser) {
  struct Case {
    const char* text;
    ScalarValue expected;
  };
  // The edges are uneven: "-" alone and "-.5" are numbers, but ".5" is an identifier, as are an
  // exponent without digits and a doubled minus. A date with two dots counts as a number. Only
  // lower-case "yes" and "no" become booleans, so "Yes" stays an identifier.
  const Case cases[] = {
      {"-", ScalarValue::number("-")},
      {"1444.11.11", ScalarValue::number("1444.11.11")},
      {"-.5", ScalarValue::number("-.5")},
      {"1.5e-3", ScalarValue::number("1.5e-3")},
      {"1e", ScalarValue::identifier("1e")},
      {"--1", ScalarValue::identifier("--1")},
      {".5", ScalarValue::identifier(".5")},
      {"Yes", ScalarValue::identifier("Yes")},
      {"yes", ScalarValue::boolean(true)},
      {"no", ScalarValue::boolean(false)},
      {"", ScalarValue::identifier("")},
      {"add_prestige", ScalarValue::identifier("add_prestige")},
  };
  for (const auto& c : cases) EXPECT_EQ(ScalarValue::from_unquoted(c.text), c.expected) << c.text;
}

TEST(ScalarValueTest, AsText) {
  // The raw literal contains real backslashes, and they come back unchanged: as_text does not
  // resolve escapes.
  EXPECT_EQ(ScalarValue::string(R"(say \"hi\")").as_text(), R"(say \"hi\")");
  EXPECT_EQ(ScalarValue::boolean(false).as_text(), "no");
  EXPECT_EQ(ScalarValue::boolean(true).as_text(), "yes");
  // A number keeps its spelling, leading zeros included.
  EXPECT_EQ(ScalarValue::number("007").as_text(), "007");
}

TEST(ScriptSyntaxTest, ForPhysicalPath) {
  // Only a real extension on the last path component counts, in either case. The name ".lua" has
  // no extension, and in "x.lua/y" it sits on a directory, so both are read as Clausewitz.
  EXPECT_EQ(script_syntax_for_physical_path("common/defines/00_defines.LUA"), ScriptSyntax::Lua);
  EXPECT_EQ(script_syntax_for_physical_path("a.lua"), ScriptSyntax::Lua);
  EXPECT_EQ(script_syntax_for_physical_path("a.luac"), ScriptSyntax::Clausewitz);
  EXPECT_EQ(script_syntax_for_physical_path("common/defines"), ScriptSyntax::Clausewitz);
  EXPECT_EQ(script_syntax_for_physical_path(".lua"), ScriptSyntax::Clausewitz);
  EXPECT_EQ(script_syntax_for_path_text("x/y.Lua"), ScriptSyntax::Lua);
  EXPECT_EQ(script_syntax_for_path_text("x.lua/y"), ScriptSyntax::Clausewitz);
}

TEST(AstTest, EqualityComparesSpansAndReadsTheSameIgnoresThem) {
  // The shift moves positions only: the key stays at 0 to 1 while the inner item and the ends of
  // the block and the statement move. make(0) and make(1) therefore hold the same text under
  // different spans.
  auto make = [](SpanInt shift) {
    std::vector<AstStatement> items;
    items.push_back(AstStatement::item(AstValue::scalar(ScalarValue::identifier("b"), range(6 + shift, 7 + shift)),
                                       range(6 + shift, 7 + shift)));
    return AstStatement::assignment("a", range(0, 1), AstValue::block(std::move(items), range(4, 9 + shift)),
                                    range(0, 9 + shift));
  };
  const AstStatement a = make(0);
  const AstStatement b = make(1);
  EXPECT_EQ(a, make(0));
  EXPECT_NE(a, b);
  EXPECT_TRUE(reads_the_same(a, b));
  const AstStatement copy = a;
  EXPECT_EQ(copy, a);
  // Here the spans and the value are the same and only the key differs, which shows that
  // reads_the_same still compares the text.
  EXPECT_FALSE(reads_the_same(a, AstStatement::assignment("z", a.key_span(), a.value(), a.span())));
}

// A tree owns its texts: it stays whole after the text it was parsed from is gone (under the
// address sanitizer a view into the freed text would be reported).
TEST(AstTest, TreeOutlivesTheTextItWasParsedFrom) {
  auto text = std::make_unique<std::string>("a_rather_long_key_name = { \"quoted text past the inline size\" } # note\n");
  ParsedStatements parsed = parse_clausewitz_statements(ScriptSyntax::Clausewitz, *text);
  // The bytes are overwritten before the buffer is freed, so a view into it would not find the old
  // text even where freed memory can still be read.
  text->assign(text->size(), 'x');
  text.reset();
  // The trailing comment is a statement of its own, after the assignment; its text comes without
  // the "#" and the blank.
  ASSERT_EQ(parsed.statements.size(), 2u);
  EXPECT_EQ(parsed.statements[0].key(), "a_rather_long_key_name");
  EXPECT_EQ(parsed.statements[0].value().items()[0].value().scalar().text(), "quoted text past the inline size");
  EXPECT_EQ(parsed.statements[1].text(), "note");
  const std::vector<AstStatement> copy = parsed.statements;
  // This destroys the first tree, so the copy has to keep its texts alive without it.
  parsed = ParsedStatements{};
  EXPECT_EQ(copy[0].key(), "a_rather_long_key_name");
}

// Statements whose spans the grammar derives and statements built with other spans: each keeps
// the spans it was given through copies, moves and assignments.
TEST(AstTest, StatementsKeepTheSpansTheyWereBuiltWith) {
  const AstValue scalar = AstValue::scalar(ScalarValue::string("a value longer than sixteen bytes"), range(8, 20));
  std::vector<AstStatement> inner;
  inner.push_back(AstStatement::assignment("k", range(10, 11), scalar, range(10, 20)));
  const AstValue block = AstValue::block(std::move(inner), range(6, 22));
  // Building the block takes the statements out of the vector and leaves it empty.
  EXPECT_TRUE(inner.empty());
  struct Case {
    const char* name;
    AstStatement statement;
    SpanRange span;
  };
  // A derived span can be worked out from the parts: key 0 to 3 and value 8 to 20 give 0 to 20,
  // and an item spans just its value. An own span disagrees with that sum, for example 1 to 30 for
  // the same parts, so the statement has to store it.
  const Case cases[] = {
      {"assignment, derived", AstStatement::assignment("key", range(0, 3), scalar, range(0, 20)), range(0, 20)},
      {"assignment, own span", AstStatement::assignment("key", range(0, 3), scalar, range(1, 30)), range(1, 30)},
      {"block assignment, own span",
       AstStatement::assignment("a_key_longer_than_sixteen", range(0, 3), block, range(2, 9)), range(2, 9)},
      {"item, derived", AstStatement::item(scalar, range(8, 20)), range(8, 20)},
      {"item, own span", AstStatement::item(block, range(3, 4)), range(3, 4)},
      {"comment", AstStatement::comment("note", range(5, 9)), range(5, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.statement.span(), c.span);
    if (c.statement.is_assignment()) {
      EXPECT_EQ(c.statement.key_span(), range(0, 3));
    }
    if (!c.statement.is_comment()) {
      EXPECT_EQ(c.statement.value(), c.statement.value().is_block() ? block : scalar);
    }

    AstStatement copy = c.statement;
    EXPECT_EQ(copy, c.statement);
    AstStatement moved = std::move(copy);
    EXPECT_EQ(moved, c.statement);
    // The target starts as a comment, so the assignment also has to replace one kind of statement
    // with another.
    AstStatement assigned = AstStatement::comment("to be replaced", range(0, 1));
    assigned = moved;
    EXPECT_EQ(assigned, c.statement);
    assigned = std::move(moved);
    EXPECT_EQ(assigned, c.statement);
    EXPECT_EQ(assigned.span(), c.span);
  }
  // These two cases differ in nothing but the statement's span.
  EXPECT_NE(cases[0].statement, cases[1].statement);
  EXPECT_TRUE(reads_the_same(cases[0].statement, cases[1].statement));
}

// Ranges the compact node cannot hold inline (over lines, far columns, long tokens, a key on
// another line than its value) come back exactly, through copies too.
TEST(AstTest, RangesThatDoNotPackComeBackWhole) {
  const Span a{3, 5, 40};
  struct Case {
    const char* name;
    SpanRange key;
    SpanRange value;
  };
  const Case cases[] = {
      {"on one line", SpanRange{a, Span{3, 8, 43}}, SpanRange{Span{3, 11, 46}, Span{3, 14, 49}}},
      {"value over lines", SpanRange{a, Span{3, 8, 43}}, SpanRange{Span{3, 11, 46}, Span{5, 2, 60}}},
      {"value at a far column", SpanRange{a, Span{3, 8, 43}}, SpanRange{Span{3, 70000, 70035}, Span{3, 70003, 70038}}},
      {"long value", SpanRange{a, Span{3, 8, 43}}, SpanRange{Span{3, 11, 46}, Span{3, 70011, 70046}}},
      {"key on the line before", SpanRange{a, Span{3, 8, 43}}, SpanRange{Span{4, 2, 46}, Span{4, 5, 49}}},
      {"key over lines", SpanRange{a, Span{4, 2, 50}}, SpanRange{Span{4, 5, 53}, Span{4, 6, 54}}},
      {"long key", SpanRange{a, Span{3, 70005, 70040}}, SpanRange{Span{3, 70008, 70043}, Span{3, 70009, 70044}}},
      {"range with mismatched column", SpanRange{a, Span{3, 9, 43}}, SpanRange{Span{3, 11, 46}, Span{3, 14, 49}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AstValue value = AstValue::scalar(ScalarValue::identifier("v"), c.value);
    EXPECT_EQ(value.span(), c.value);
    const AstStatement s = AstStatement::assignment("k", c.key, value, SpanRange{c.key.start, c.value.end});
    const AstStatement copy = s;
    for (const AstStatement* t : {&s, &copy}) {
      EXPECT_EQ(t->key_span(), c.key);
      EXPECT_EQ(t->value().span(), c.value);
      EXPECT_EQ(t->span(), (SpanRange{c.key.start, c.value.end}));
    }
    // The statement is also nested in a block whose own range starts at column 70000 and ends six
    // lines further down, so outer and inner ranges must both survive.
    std::vector<AstStatement> items{s};
    const AstValue block = AstValue::block(std::move(items), SpanRange{Span{3, 70000, 70035}, Span{9, 1, 90000}});
    EXPECT_EQ(block.span(), (SpanRange{Span{3, 70000, 70035}, Span{9, 1, 90000}}));
    EXPECT_EQ(block.items()[0], s);
  }
}

// A value or statement given a part of itself drops the rest and keeps the part.
TEST(AstTest, AssigningAPartOfItselfKeepsThePart) {
  ParsedStatements parsed = parse_clausewitz_statements(ScriptSyntax::Clausewitz, "a = { b = { c = long_enough_for_heap } }");
  AstStatement outer = parsed.statements.at(0);
  // This copy is taken first because the next assignment replaces the tree that the part lives in.
  const AstStatement expected = outer.value().items()[0];
  // The right side refers into the tree that the left side owns. The part must be secured before
  // the old tree is released, or the assignment would read freed nodes.
  outer = outer.value().items()[0];
  EXPECT_EQ(outer, expected);
  AstValue value = expected.value();
  // The same holds for values: the block of b is replaced by the scalar inside it.
  value = value.items()[0].value();
  EXPECT_EQ(value.scalar().text(), "long_enough_for_heap");
}

TEST(ParsedStatementsTest, ReadFailure) {
  const auto p = ParsedStatements::read_failure("permission denied");
  ASSERT_EQ(p.diagnostics.size(), 1u);
  EXPECT_TRUE(p.statements.empty());
  EXPECT_EQ(p.diagnostics[0].code, ParseDiagnosticCode::ReadFailure);
  EXPECT_EQ(p.diagnostics[0].message, "failed to read file: permission denied");
  EXPECT_EQ(p.diagnostics[0].span, SpanRange::empty_at(Span{1, 1, 0}));
  EXPECT_FALSE(p.diagnostics[0].repair);
  EXPECT_FALSE(p.diagnostics[0].isolation);
  EXPECT_EQ(parse_diagnostic_code_name(p.diagnostics[0].code), "read_failure");
  EXPECT_EQ(parse_diagnostic_code_name(ParseDiagnosticCode::InvalidValue), "invalid_value");
}

}  // namespace
}  // namespace kelm::game::eu4::script::parser
