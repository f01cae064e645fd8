// Numbers of script files through the schema: the canonical text and the widths it records, the
// restore of those widths after a merge, and the cut of digits the game never reads. The rules are
// a small pack compiled from tests/fixtures/numeric_rules; a few keys run on the built-in pack.

#include "kelm/merge/numeric/numeric_walk.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../../game/schema/schema_test_support.h"
#include "merge/address_patch/script_fixture.h"
#include "kelm/merge/numeric/fraction_digits.h"
#include "testing/build_paths.h"

namespace kelm::merge::numeric {
namespace {

using address_patch::testing::one_line;
using address_patch::testing::parse_statements;
using Keys = std::vector<std::string>;

// A path the fixture rules apply to. For others, such as nowhere/t.txt, no schema context is found
// and numbers stay as written.
constexpr std::string_view kPath = "common/things/t.txt";

// The rules are read and compiled on the first call and then shared. The static object lives until
// the program ends, so walks may keep using the returned reference.
const game::schema::query::CwtQuery& rules() {
  static const auto query = [] {
    std::ifstream in(kelm::testing::fixtures_dir() / "numeric_rules" / "numbers.cwt");
    std::stringstream text;
    text << in.rdbuf();
    return game::schema::testing::query_from_rules(text.str());
  }();
  return query;
}

struct Canonicalized {
  std::string text;
  FractionDigitTable table;
};

// Runs the canonical pass on its own, always under kPath; only the rule pack can be swapped.
Canonicalized canonicalize(std::string_view script, const game::schema::query::CwtQuery& query = rules()) {
  NumericWalk walk(std::string(kPath), query, false);
  auto statements = parse_statements(script);
  Keys path;
  normalize_number_statements(walk, statements, path);
  // The walk adds keys to the path on the way down and must take them off again. A leftover key
  // would file the numbers of later statements under a wrong path.
  EXPECT_TRUE(path.empty());
  return {one_line(statements), std::move(walk.fraction_digits)};
}

// Runs the other pass, which shortens numbers and records nothing. It edits the statements in
// place, so the result is read from the same list.
std::string cut(std::string_view script, std::string_view path = kPath,
                const game::schema::query::CwtQuery& query = rules()) {
  auto statements = parse_statements(script);
  normalize_numeric_values(path, statements, query);
  return one_line(statements);
}

// One number under `a`: how it is written, what it becomes, and how many fraction digits must be
// remembered for the restore.
struct CanonicalCase {
  const char* name;
  const char* key;
  const char* written;
  const char* canonical;
  unsigned recorded;  // 0: nothing recorded
};

class CanonicalNumbers : public ::testing::TestWithParam<CanonicalCase> {};

TEST_P(CanonicalNumbers, OneTextAndTheWidthItDropped) {
  const auto& c = GetParam();
  // Doubled braces are fmt's escape for one brace, so the script reads `a = { weight = 1.50 }`.
  const auto out = canonicalize(fmt::format("a = {{ {} = {} }}", c.key, c.written));
  EXPECT_EQ(out.text, fmt::format("a = {{ {} = {} }}", c.key, c.canonical));
  const auto at = out.table.find(Keys{"a", c.key});
  if (c.recorded == 0) {
    // The whole table must be empty, not just this key's entry, so a width filed under a wrong
    // path is caught too.
    EXPECT_TRUE(out.table.empty());
  } else {
    ASSERT_NE(at, out.table.end());
    // The inner key is the canonical text, not the written one, because that is the text the
    // restore meets after a merge.
    EXPECT_EQ(at->second.at(c.canonical), c.recorded);
  }
}

// A width is the number of digits written after the point, kept when a fraction lost zeros:
// -02.500 becomes -2.5 and records 3, -0.0 becomes 0 and records 1. `007` and `5.` change too but
// have no fraction digits, so nothing is recorded. Numbers with an exponent, a plus sign or two
// points stay as they are, as do fields the rules do not type as a number.
INSTANTIATE_TEST_SUITE_P(
    Fields, CanonicalNumbers,
    ::testing::Values(CanonicalCase{"trailing_zero", "weight", "1.50", "1.5", 2},
                      CanonicalCase{"leading_and_trailing_zeros", "weight", "01.50", "1.5", 2},
                      CanonicalCase{"already_canonical", "weight", "1.5", "1.5", 0},
                      CanonicalCase{"negative_zero_with_point", "weight", "-0.0", "0", 1},
                      CanonicalCase{"negative_zero", "weight", "-0", "0", 0},
                      CanonicalCase{"bare_point", "weight", "5.", "5", 0},
                      CanonicalCase{"leading_zeros_int", "count", "007", "7", 0},
                      CanonicalCase{"whole_number_with_point", "weight", "1.0", "1", 1},
                      CanonicalCase{"negative", "weight", "-02.500", "-2.5", 3},
                      CanonicalCase{"exponent_stays", "weight", "1e3", "1e3", 0},
                      CanonicalCase{"plus_sign_stays", "weight", "+1", "+1", 0},
                      CanonicalCase{"two_points_stay", "weight", "1.2.3", "1.2.3", 0},
                      CanonicalCase{"alias_typed_float", "add_prestige", "2.00", "2", 2},
                      CanonicalCase{"bool_field", "enabled", "1.0", "1.0", 0},
                      CanonicalCase{"scalar_field", "named", "1.0", "1.0", 0},
                      CanonicalCase{"unbound_key", "nowhere", "1.0", "1.0", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CanonicalNumbers, KindsThatDisagreeKeepTheText) {
  // `both_kinds` is an int effect and a float trigger.
  EXPECT_EQ(canonicalize("a = { both_kinds = 1.50 weight = 1.50 }").text, "a = { both_kinds = 1.50 weight = 1.5 }");
}

// Tests the text function without any schema. No result means that the text has no canonical form,
// either because it holds no digit or because it is written in a way the function does not
// rewrite. A missing digit before the point is filled in, so -.50 gives -0.5, and zero loses its
// sign.
TEST(CanonicalNumbers, TextsWithAndWithoutACanonicalForm) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {".5", "0.5"}, {"5.", "5"}, {"-.50", "-0.5"}, {"-0.000", "0"}, {"000", "0"}, {"10.010", "10.01"},
      {".", std::nullopt}, {"-", std::nullopt}, {"1e3", std::nullopt}, {"+1", std::nullopt}, {"1.2.3", std::nullopt},
      {"", std::nullopt}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(canonical_number_text(text), expected) << text;
}

// Quoted text and bare list items are left alone, even below a key that is a number field
// elsewhere.
TEST(CanonicalNumbers, OnlyNumberValuesOfAssignments) {
  const auto out = canonicalize(R"(a = { weight = "1.50" weight = { 1.50 } } a = { 2.50 })");
  EXPECT_EQ(out.text, R"(a = { weight = "1.50" weight = { 1.50 } } a = { 2.50 })");
  EXPECT_TRUE(out.table.empty());
}

TEST(CanonicalNumbers, TheWidestWrittenFormIsRecorded) {
  // Both `a` blocks share the path a, weight. The later 01.5 has one fraction digit and must not
  // replace the 2 recorded from 1.50, while `b` keeps its own width of 4.
  const auto out = canonicalize("a = { weight = 1.50 } b = { weight = 1.5000 } a = { weight = 01.5 }");
  EXPECT_EQ(out.text, "a = { weight = 1.5 } b = { weight = 1.5 } a = { weight = 1.5 }");
  EXPECT_EQ(out.table.at(Keys{"a", "weight"}).at("1.5"), 2u);
  EXPECT_EQ(out.table.at(Keys{"b", "weight"}).at("1.5"), 4u);
}

TEST(FractionRestore, PadsOnlyUnderTheRecordedPath) {
  // The table now holds 1.5 with width 2 under a, weight and 1 with width 1 under a, count.
  const auto recorded = canonicalize("a = { weight = 1.50 count = 1.0 }").table;
  // Three numbers must stay: `other` was never recorded, `b` is another path, and 1.25 is a new
  // value at a recorded path. Padding needs both path and canonical text to match.
  auto merged = parse_statements("a = { weight = 1.5 count = 1 other = 1.5 } b = { weight = 1.5 } a = { weight = 1.25 }");
  restore_fraction_digits(recorded, {}, merged);
  EXPECT_EQ(one_line(merged),
            "a = { weight = 1.50 count = 1.0 other = 1.5 } b = { weight = 1.5 } a = { weight = 1.25 }");

  auto one = parse_statements("weight = 1.5");
  const Keys above{"a"};
  // The prefix is put before the statement's own key, so `weight` alone is looked up as a, weight.
  // With an empty prefix it would find nothing.
  restore_fraction_digits(recorded, above, one);
  EXPECT_EQ(one_line(one), "weight = 1.50") << "a statement rendered below a prefix";
}

struct CutCase {
  const char* name;
  const char* script;
  const char* expected;
};

class CutNumbers : public ::testing::TestWithParam<CutCase> {};

// Digits are dropped, not rounded: 1.23456 becomes 1.234 and -0.99999 becomes -0.999, where
// rounding would give -1.
TEST_P(CutNumbers, DigitsPastTheThirdGo) {
  EXPECT_EQ(cut(GetParam().script), GetParam().expected);
}

// Most cases show what must not be cut. A plain number field keeps all its digits, unlike in the
// canonical pass, and `value` is cut only below certain parents, so the same 0.12345 changes under
// set_variable but not under other_variable or at the top.
INSTANTIATE_TEST_SUITE_P(
    Keys, CutNumbers,
    ::testing::Values(
        CutCase{"listed_effect", "a = { add_prestige = 1.23456 }", "a = { add_prestige = 1.234 }"},
        CutCase{"no_rounding", "a = { add_prestige = -0.99999 }", "a = { add_prestige = -0.999 }"},
        CutCase{"short_stays", "a = { add_prestige = 1.2 add_prestige = 1.234 }",
                "a = { add_prestige = 1.2 add_prestige = 1.234 }"},
        CutCase{"unlisted_alias", "a = { add_stability = 1.23456 }", "a = { add_stability = 1.23456 }"},
        CutCase{"listed_and_unlisted_category", "a = { add_war_exhaustion = 1.23456 }",
                "a = { add_war_exhaustion = 1.23456 }"},
        CutCase{"direct_field_of_the_context", "a = { inner = { add_legitimacy = 1.23456 } }",
                "a = { inner = { add_legitimacy = 1.23456 } }"},
        CutCase{"unbound", "a = { weight = 1.23456 }", "a = { weight = 1.23456 }"},
        CutCase{"value_of_listed_trigger", "a = { check_variable = { which = x value = 0.12345 } }",
                "a = { check_variable = { which = x value = 0.123 } }"},
        CutCase{"value_of_listed_effect", "a = { set_variable = { which = x value = 0.12345 } }",
                "a = { set_variable = { which = x value = 0.123 } }"},
        CutCase{"value_of_unlisted_parent", "a = { other_variable = { which = x value = 0.12345 } }",
                "a = { other_variable = { which = x value = 0.12345 } }"},
        CutCase{"value_at_the_top", "value = 0.12345", "value = 0.12345"},
        CutCase{"quoted_number", R"(a = { add_prestige = "1.23456" })", R"(a = { add_prestige = "1.23456" })"}),
    [](const auto& info) { return std::string(info.param.name); });

// The script is the one that is cut under kPath, so the path alone makes the difference.
TEST(CutNumbers, PathOutsideTheRulesChangesNothing) {
  EXPECT_EQ(cut("a = { add_prestige = 1.23456 }", "nowhere/t.txt"), "a = { add_prestige = 1.23456 }");
}

TEST(SchemaContexts, WholePathThenWithoutTheFirstKeyCached) {
  NumericWalk walk(std::string(kPath), rules(), false);
  // With no keys there is just the context of the file itself.
  EXPECT_EQ(schema_contexts_for_path(walk, Keys{}).size(), 1u);
  const auto inner = schema_contexts_for_path(walk, Keys{"a", "inner"});
  ASSERT_EQ(inner.size(), 2u) << "the whole path and the path without its first key";
  // The context of the whole path comes first, so callers that go through the list in order see
  // the closer match before the shortened path.
  EXPECT_EQ(inner[0].kind, game::schema::query::RuleContext::Kind::Field);
  EXPECT_EQ(inner[0].field->key, "inner");
  // Two different paths have been asked for so far, the empty one and a, inner. Asking for the
  // second again must not add an entry.
  EXPECT_EQ(walk.context_cache.size(), 2u);
  schema_contexts_for_path(walk, Keys{"a", "inner"});
  EXPECT_EQ(walk.context_cache.size(), 2u);
  NumericWalk elsewhere("nowhere/t.txt", rules(), false);
  EXPECT_TRUE(schema_contexts_for_path(elsewhere, Keys{"a"}).empty());
}

// Repeats both passes with the built-in pack, where add_prestige is cut and add_treasury keeps its
// digits.
TEST(NumbersOnTheBuiltinPack, RealKeys) {
  const auto& pack = game::schema::testing::builtin();
  EXPECT_EQ(cut("e = { option = { add_prestige = 1.23456 } }", "events/x.txt", pack),
            "e = { option = { add_prestige = 1.234 } }");
  EXPECT_EQ(cut("e = { option = { add_treasury = 1.23456 } }", "events/x.txt", pack),
            "e = { option = { add_treasury = 1.23456 } }");
  // Written out because canonicalize() fixes the path to kPath, and these keys need an events
  // file.
  NumericWalk walk("events/x.txt", pack, false);
  auto statements = parse_statements("country_event = { option = { add_prestige = 10.50 } }");
  Keys path;
  normalize_number_statements(walk, statements, path);
  EXPECT_EQ(one_line(statements), "country_event = { option = { add_prestige = 10.5 } }");
}

}  // namespace
}  // namespace kelm::merge::numeric
