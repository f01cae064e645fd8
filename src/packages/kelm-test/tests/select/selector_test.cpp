/*
 * Checks how test cases are selected: by node ID pattern, by keyword or mark expression, and by a
 * set of exact IDs. Parsed expressions are turned back into prefix text by the tree function, so
 * that grouping and error messages can be compared as plain strings in one table. The last test
 * combines the criteria in Selector values and runs each against the same two cases.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelm_test/select/selector.h"

namespace kelm_test::select {
namespace {

using kelm_annotation::source::RelPath;

// Without a target that component is missing from the ID altogether: the case dan below is
// mod::tests/t.txt::quick, with no empty part in between.
model::NodeId node(std::string path, std::optional<std::string> target, model::CaseName name,
                   std::vector<std::pair<std::string, std::string>> params = {}) {
  return model::NodeId{"mod", *RelPath::make(path), std::move(target), std::move(name), std::move(params)};
}

model::TestCase test_case(model::NodeId id, std::set<std::string> marks = {}) {
  return model::TestCase{.node = std::move(id),
                         .content_id = {},
                         .origin = {*RelPath::make("events/a.txt"), {}, {}},
                         .start = {},
                         .marks = std::move(marks)};
}

TEST(NodeIdPattern, StoredTrimmedWithForwardSlashes) {
  EXPECT_EQ(NodeIdPattern::parse("  mods\\a.txt\t")->text(), "mods/a.txt");
  EXPECT_EQ(NodeIdPattern::parse("   ").error(), "empty node ID pattern");
  // U+3000 is the ideographic space, so trimming has to know Unicode white space and not just the
  // ASCII kind.
  EXPECT_EQ(NodeIdPattern::parse("\u3000").error(), "empty node ID pattern");
}

TEST(NodeIdPattern, MatchesAtComponentBoundaries) {
  const model::NodeId plain = node("events/a.txt", "e.1", model::CaseName::index(0));
  // Differs from plain only in its parameter, which adds [x=1] to the end of the ID.
  const model::NodeId parametrised = node("events/a.txt", "e.1", model::CaseName::index(0), {{"x", "1"}});
  struct PatternRow {
    std::string pattern;
    bool plain;
    bool parametrised;
  };
  // A pattern has to cover whole components from the start of the ID, with or without the mod
  // name. "events/a.txt::e" fails because it stops inside "e.1", while "events/a.txt::e.1::#0"
  // also takes the parametrised case, since the bracket counts as a boundary.
  const std::vector<PatternRow> rows = {
      {"events/a.txt", true, true},
      {"events/a.txt::e.1", true, true},
      {"events/a.txt::e.1::#0", true, true},
      {"events/a.txt::e.1::#0[x=1]", false, true},
      {"events/a.tx", false, false},
      {"events/a.txt::e", false, false},
      {"events/a.txt::e.1::#", false, false},
      {"mod::events/a.txt", true, true},
      {"mod::events/a.txt::e.1::#0", true, true},
      {"mod", true, true},  // the mod name ends at "::" of the full form
      {"mo", false, false},
      {"events\\a.txt", true, true},
  };
  for (const PatternRow& row : rows) {
    const NodeIdPattern pattern = *NodeIdPattern::parse(row.pattern);
    EXPECT_EQ(pattern.matches(plain), row.plain) << row.pattern;
    EXPECT_EQ(pattern.matches(parametrised), row.parametrised) << row.pattern;
  }
}

// The tree in prefix form: "or(and(not(a),b),c)".
std::string tree(const Expr& expr, std::uint32_t at) {
  // Children are indices into the node array, not pointers. This function recurses once per level,
  // which suits the short rows of the table but not the deep expressions tested further down.
  const Expr::Node& n = expr.nodes()[at];
  switch (n.kind) {
    case Expr::Kind::word: return n.word;
    case Expr::Kind::not_: return "not(" + tree(expr, n.left) + ")";
    case Expr::Kind::and_: return "and(" + tree(expr, n.left) + "," + tree(expr, n.right) + ")";
    case Expr::Kind::or_: return "or(" + tree(expr, n.left) + "," + tree(expr, n.right) + ")";
  }
  return "?";
}

TEST(Expr, TreesAndMessages) {
  struct ExprRow {
    std::string text;
    std::string expected;  // the tree, or the message
  };
  // "not" binds tighter than "and", which binds tighter than "or", and equal operators group to
  // the left. Operators are recognised in lower case only: in "And OR NOT" the first word is an
  // operand, so "OR" is a second word where an operator was due. Inside an open parenthesis the
  // same mistake is reported as a missing ")", as "(a b)" shows.
  const std::vector<ExprRow> rows = {
      {"a", "a"},
      {"not a and b or c", "or(and(not(a),b),c)"},
      {"a or b and c", "or(a,and(b,c))"},
      {"a and b and c", "and(and(a,b),c)"},
      {"a or b or c", "or(or(a,b),c)"},
      {"not not a", "not(not(a))"},
      {"not (a or b) and c", "and(not(or(a,b)),c)"},
      {"((a))", "a"},
      {"(a or b)and(c)", "and(or(a,b),c)"},
      {"And OR NOT", "unexpected \"OR\" in expression \"And OR NOT\""},
      {"And or NOT", "or(And,NOT)"},
      {"\u00a0a\u2003and\tb\n", "and(a,b)"},
      {"a b", "unexpected \"b\" in expression \"a b\""},
      {"a(b)", "unexpected \"(\" in expression \"a(b)\""},
      {"a )", "unexpected \")\" in expression \"a )\""},
      {"x \"y", "unexpected \"\\\"y\" in expression \"x \\\"y\""},
      {"(a", "missing ) in expression"},
      {"(a b)", "missing ) in expression"},
      {"((a) or b", "missing ) in expression"},
      {"a and", "expected a word in expression"},
      {"or a", "expected a word in expression"},
      {"not", "expected a word in expression"},
      {"", "expected a word in expression"},
      {"  ", "expected a word in expression"},
      {"()", "expected a word in expression"},
      {"a and or b", "expected a word in expression"},
  };
  for (const ExprRow& row : rows) {
    const auto parsed = Expr::parse(row.text);
    // Success and failure both end up as a string, so a row also fails when a text that should be
    // rejected parses, or the other way round.
    EXPECT_EQ(parsed ? tree(*parsed, parsed->root()) : parsed.error(), row.expected) << row.text;
  }
}

TEST(Expr, EvaluationShortCircuits) {
  const Expr expr = *Expr::parse("a and b or c");
  std::vector<std::string> asked;
  const auto truth = [&](std::set<std::string> true_words) {
    // The list is shared between calls, so it is emptied first; otherwise each check would also
    // see the words asked for earlier.
    asked.clear();
    return expr.eval([&](std::string_view w) {
      asked.emplace_back(w);
      return true_words.contains(std::string(w));
    });
  };
  EXPECT_TRUE(truth({"a", "b"}));
  EXPECT_EQ(asked, (std::vector<std::string>{"a", "b"}));  // or's right side is not needed
  EXPECT_TRUE(truth({"c"}));
  EXPECT_EQ(asked, (std::vector<std::string>{"a", "c"}));  // and stops at a false a
  EXPECT_FALSE(truth({"a"}));
  // Here a is true, so b must be asked; b is false, so the left side of "or" fails and c is asked
  // last.
  EXPECT_EQ(asked, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(Expr::parse("not a")->eval([](std::string_view) { return false; }));
}

TEST(Expr, DeepNestingNeedsNoDeepRecursion) {
  const std::size_t depth = 50000;
  // Parentheses leave no nodes behind, as "((a))" giving "a" shows, so this text strains only the
  // parser: 50000 open levels with one call frame each could exhaust the stack.
  const std::string text = std::string(depth, '(') + "a" + std::string(depth, ')');
  const auto parsed = Expr::parse(text);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_TRUE(parsed->eval([](std::string_view w) { return w == "a"; }));
  std::string chain = "a";
  // Since "or" groups to the left, this chain becomes a tree about 50000 levels deep on its left
  // side. Evaluation has to get down to the first a before anything can be short-circuited.
  for (std::size_t i = 0; i < depth; ++i) chain += " or not a";
  EXPECT_TRUE(Expr::parse(chain)->eval([](std::string_view) { return true; }));
}

TEST(Selector, AppliesEveryGivenTest) {
  // The two cases carry the marks "slow" and "Slow", which differ only in case, to show that marks
  // are compared exactly while keywords ignore letter case.
  const model::TestCase swe = test_case(node("events/Ärger.txt", "e.1", model::CaseName::named("Slow Path")), {"slow"});
  const model::TestCase dan = test_case(node("tests/t.txt", std::nullopt, model::CaseName::named("quick")), {"Slow"});
  // The two helpers differ only in the member they fill: the second holds the keyword expression,
  // the third the mark expression.
  const auto keyword = [](std::string_view text) { return Selector{{}, *Expr::parse(text), {}, {}}; };
  const auto mark = [](std::string_view text) { return Selector{{}, {}, *Expr::parse(text), {}}; };
  struct SelectorRow {
    std::string name;
    Selector selector;
    bool swe;
    bool dan;
  };
  // An empty criterion accepts every case, several patterns are alternatives, and different
  // criteria must all agree. In the last row dan satisfies the pattern and the keyword but lacks
  // the mark "slow", so it is refused. Keyword "SLOW" does not select dan although it has the mark
  // "Slow", because keywords are looked up in the ID alone.
  const std::vector<SelectorRow> rows = {
      {"nothing given", Selector{}, true, true},
      {"pattern", Selector{{*NodeIdPattern::parse("tests/t.txt")}, {}, {}, {}}, false, true},
      {"pattern inside a component", Selector{{*NodeIdPattern::parse("tests")}, {}, {}, {}}, false, false},
      {"either pattern", Selector{{*NodeIdPattern::parse("tests/t.txt"), *NodeIdPattern::parse("events/Ärger.txt")}, {}, {}, {}},
       true, true},
      {"-k any letter case", keyword("SLOW"), true, false},
      {"-k non-ASCII letter", keyword("äRGER"), true, false},
      {"-k over the full id", keyword("mod::tests"), false, true},
      {"-k with not", keyword("not path"), false, true},
      {"-m exact", mark("slow"), true, false},
      {"-m other case", mark("Slow"), false, true},
      {"-m or", mark("slow or Slow"), true, true},
      {"ids", Selector{{}, {}, {}, std::set<std::string>{"mod::tests/t.txt::quick"}}, false, true},
      {"ids are exact", Selector{{}, {}, {}, std::set<std::string>{"mod::tests/t.txt"}}, false, false},
      {"all must agree", Selector{{*NodeIdPattern::parse("tests/t.txt")}, *Expr::parse("quick"), *Expr::parse("slow"), {}},
       false, false},
  };
  for (const SelectorRow& row : rows) {
    EXPECT_EQ(row.selector.matches(swe), row.swe) << row.name;
    EXPECT_EQ(row.selector.matches(dan), row.dan) << row.name;
  }
}

}  // namespace
}  // namespace kelm_test::select
