/*
 * Checks the ways in which script values, statements and patches are compared. Loose equality
 * overlooks quotes around plain words, strict equality does not, and exact equality of statements
 * also counts comments. Patches are compared loosely in the values they carry but by equality in
 * their paths, keys and positions. The last two tests cover the textual signatures and flattened
 * leaves of a value, and the score for how alike two values are.
 */
#include "kelm/game/eu4/script/value_comparison.h"
#include "kelm/merge/address_patch/patch/patch_equality.h"

#include <gtest/gtest.h>

#include "merge/address_patch/script_fixture.h"

namespace kelm::merge::address_patch::patch {
namespace {

using testing::parse_statement;
using testing::parse_value;

TEST(ValueComparisonTest, ScalarKindsLooseStrictAndExact) {
  struct Case {
    const char* a;
    const char* b;
    bool loose;
    bool strict;
  };
  // Quotes are overlooked for plain words such as FRA, but not where the text is yes, a number, -x
  // or contains a space. Numbers are compared as written, so 1 and 1.0 differ. Blocks are compared
  // item by item in order and in length, which is why swapped or repeated entries differ even
  // loosely.
  const Case cases[] = {
      {"FRA", "\"FRA\"", true, false},
      {"\"FRA\"", "FRA", true, false},
      {"yes", "\"yes\"", false, false},
      {"Yes_no", "\"Yes_no\"", true, false},
      {"a", "\"a b\"", false, false},
      {"1", "\"1\"", false, false},
      {"-x", "\"-x\"", false, false},
      {"FRA", "FRA", true, true},
      {"FRA", "ENG", false, false},
      {"1", "1.0", false, false},
      {"yes", "yes", true, true},
      {"yes", "no", false, false},
      {"{ a }", "a", false, false},
      {"{ a = FRA }", "{ a = \"FRA\" }", true, false},
      {"{ a = 1 b = 2 }", "{ b = 2 a = 1 }", false, false},
      {"{ a = 1 }", "{ a = 1 a = 1 }", false, false},
      {"{ x }", "{ x = y }", false, false},
  };
  for (const auto& c : cases) {
    const AstValue a = parse_value(c.a);
    const AstValue b = parse_value(c.b);
    EXPECT_EQ(values_equal(a, b, false), c.loose) << c.a << " vs " << c.b;
    EXPECT_EQ(values_equal(a, b, true), c.strict) << c.a << " vs " << c.b;
    // None of the values holds a comment, so the exact comparison shares the strict column.
    EXPECT_EQ(value_equal_exact(a, b), c.strict) << c.a << " vs " << c.b;
  }
}

TEST(ValueComparisonTest, CommentsCountOnlyForExactEquality) {
  const AstStatement plain = parse_statement("t = { a = 1 b = 2 }");
  const AstStatement commented = parse_statement("t = {\n a = 1 # why\n b = 2\n}");
  EXPECT_TRUE(values_equal(plain.value(), commented.value(), true));
  EXPECT_TRUE(statement_equal_loose(plain, commented));
  EXPECT_TRUE(statement_lists_equal(plain.value().items(), commented.value().items()));
  EXPECT_FALSE(statement_equal_exact(plain, commented));
  EXPECT_TRUE(statement_equal_exact(plain, parse_statement("\n\nt = {\n a = 1 b = 2 }")));  // spans aside

  const auto reordered = parse_statement("t = { b = 2 a = 1 }");
  EXPECT_FALSE(statement_equal_loose(plain, reordered));
  EXPECT_FALSE(statement_lists_equal(plain.value().items(), reordered.value().items()));
  EXPECT_FALSE(statement_equal_exact(plain, reordered));

  // Two comments are loosely equal whatever they say; the exact comparison looks at their text.
  EXPECT_TRUE(statement_equal_loose(parse_statement("# one"), parse_statement("# two")));
  EXPECT_FALSE(statement_equal_exact(parse_statement("# one"), parse_statement("# two")));
  EXPECT_FALSE(statement_equal_loose(parse_statement("a = 1"), parse_statement("b = 1")));
  // A bare item is not equal to an assignment, even one with the same word as its key.
  EXPECT_FALSE(statement_equal_loose(parse_statement("a"), parse_statement("a = a")));
}

TEST(ValueComparisonTest, PatchesEqualPerVariant) {
  const AstValue fra = parse_value("FRA");
  const AstValue fra_quoted = parse_value("\"FRA\"");
  const AstValue eng = parse_value("ENG");
  const AstStatement s = parse_statement("k = { tag = FRA }");
  // Differs from s in position, in a comment and in quotes, none of which may make two patches
  // unequal.
  const AstStatement s_quoted = parse_statement("\nk = { # c\n tag = \"FRA\" }");
  const AstStatement t = parse_statement("k = { tag = ENG }");
  struct Case {
    ClausewitzPatch a;
    ClausewitzPatch b;
    bool equal;
  };
  // Most unequal pairs change one field of an otherwise equal patch, so each shows that this field
  // is compared. Both older and newer values count: the second SetValue pair differs in its third
  // field only. Patches of different variants are unequal even with the same content, as
  // InsertNode and RemoveNode are here. Two identical Rename patches are expected to compare
  // unequal.
  const Case cases[] = {
      {SetValue{{"p"}, "k", eng, fra}, SetValue{{"p"}, "k", eng, fra_quoted}, true},
      {SetValue{{"p"}, "k", eng, fra}, SetValue{{"p"}, "k", fra, fra}, false},
      {SetValue{{"p"}, "k", eng, fra}, SetValue{{"q"}, "k", eng, fra}, false},
      {SetValue{{"p"}, "k", eng, fra}, SetValue{{"p"}, "j", eng, fra}, false},
      {RemoveNode{{}, "k", s}, RemoveNode{{}, "k", s_quoted}, true},
      {RemoveNode{{}, "k", s}, RemoveNode{{}, "k", t}, false},
      {InsertNode{{}, "k", s}, InsertNode{{}, "k", s_quoted}, true},
      {InsertNode{{}, "k", s}, RemoveNode{{}, "k", s}, false},
      {ReplaceBlock{{}, "k", t, s}, ReplaceBlock{{}, "k", t, s_quoted}, true},
      {ReplaceBlock{{}, "k", t, s}, ReplaceBlock{{}, "k", s, s}, false},
      {AppendListItem{{}, "k", fra, {1, {2, 3}}}, AppendListItem{{}, "k", fra_quoted, {1, {2, 3}}}, true},
      {AppendListItem{{}, "k", fra, {1, {2, 3}}}, AppendListItem{{}, "k", fra, {1, {0, 3}}}, false},
      {AppendListItem{{}, "k", fra, {1, {2, 3}}}, AppendListItem{{}, "k", fra, {1, {2, 0}}}, false},
      {RemoveListItem{{}, "k", fra, {1, 2}}, RemoveListItem{{}, "k", fra_quoted, {1, 2}}, true},
      {RemoveListItem{{}, "k", fra, {1, 2}}, RemoveListItem{{}, "k", fra, {0, 2}}, false},
      {AppendBlockItem{{"b"}, fra}, AppendBlockItem{{"b"}, fra_quoted}, true},
      {AppendBlockItem{{"b"}, fra}, RemoveBlockItem{{"b"}, fra}, false},
      {RemoveBlockItem{{"b"}, fra}, RemoveBlockItem{{"b"}, eng}, false},
      {Rename{{}, "a", "b"}, Rename{{}, "a", "b"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(patches_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST(ValueComparisonTest, SignaturesAndLeaves) {
  std::string signature;
  // The assignment a = "x" becomes aa=s:x; and each bare item starts with i, so { 1 } becomes
  // ib[is:1;]; inside the outer b[ ]. The comment leaves no trace, and neither do the quotes.
  item_signature(parse_value("{ a = \"x\" # c\n { 1 } yes }"), signature);
  EXPECT_EQ(signature, "b[aa=s:x;ib[is:1;];is:yes;]");

  std::vector<ValueLeaf> leaves;
  // Nested keys are joined with ::, so b inside a becomes a::b. The repeated c stays as two
  // leaves. A bare item has no key, so its path is made of __item__ and its signature.
  flatten_value_leaves(parse_value("{ a = { b = 1 } # c\n c = 2 c = 2 { x } }"), "", leaves);
  const std::vector<ValueLeaf> expected = {{"a::b", "1"}, {"c", "2"}, {"c", "2"}, {"__item__::b[is:x;]", "b[is:x;]"}};
  EXPECT_EQ(leaves, expected);

  // Emptied so that the next comparison sees the leaves of one call.
  leaves.clear();
  // A prefix that is not empty comes first in the path, joined in the same way.
  flatten_value_leaves(parse_value("{ y }"), "p", leaves);
  EXPECT_EQ(leaves, (std::vector<ValueLeaf>{{"p::__item__::s:y", "s:y"}}));
}

TEST(ValueComparisonTest, SimilarityFiguresAndRefusals) {
  struct Case {
    const char* a;
    const char* b;
    std::optional<float> score;
  };
  // The figures work out as half the share of common paths plus half the share of common paths
  // with equal values. The first row gives 0.5 * 2/2 + 0.5 * 1/2 = 0.75, the second 0.5 * 1/3 +
  // 0.5 * 1/1. Repeated items can lift the score above 1, so it is no percentage. No score is
  // given when one side is empty, when the sizes are too far apart (2 against 5) or when too few
  // paths are shared (1 of 5).
  const Case cases[] = {
      {"{ a = 1 b = 2 }", "{ a = 1 b = 3 }", 0.75f},
      {"{ a = 1 b = 2 }", "{ a = 1 c = 2 }", 0.5f / 3.0f + 0.5f},
      {"x", "x", 1.0f},
      {"x", "y", 0.5f},
      {"{ x x }", "{ x x }", 1.5f},  // repeats count
      {"{ }", "{ a = 1 }", std::nullopt},
      {"{ a = 1 }", "{ }", std::nullopt},
      {"{ a = 1 b = 2 }", "{ a = 1 b = 2 c = 3 d = 4 e = 5 }", std::nullopt},  // ratio 0.4
      {"{ a = 1 b = 2 c = 3 d = 4 e = 5 }", "{ a = 1 b = 2 }", std::nullopt},  // ratio 2.5
      {"{ a = 1 b = 2 c = 3 }", "{ a = 1 d = 2 e = 3 }", std::nullopt},        // J = 0.2
  };
  for (const auto& c : cases) {
    const auto score = value_similarity(parse_value(c.a), parse_value(c.b));
    // Must be an ASSERT: after it, a score on one side means a score on the other, so c.score can
    // be dereferenced below.
    ASSERT_EQ(score.has_value(), c.score.has_value()) << c.a << " vs " << c.b;
    if (score) {
      EXPECT_NEAR(*score, *c.score, 1e-5) << c.a << " vs " << c.b;
    }
  }
}

}  // namespace
}  // namespace kelm::merge::address_patch::patch
