// The semantic no-op test: two versions of a file compared definition by definition must answer
// as the comparison of the two whole lowered files does.

#include "kelm/merge/structured/merge/semantic_noop.h"

#include <gtest/gtest.h>

#include "merge/address_patch/script_fixture.h"
#include "merge/structured/merge/script_file_fixture.h"
#include "kelm/merge/kernel/tree/lowering.h"
#include "kelm/merge/structured/merge/merge_file_partition.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"

namespace kelm::merge::structured::merge {
namespace noop_test {
namespace {

using address_patch::testing::parse_statement;
using testing::file;
using testing::kEventPath;
using testing::kPlainPath;

// The reference answer: each side lowered whole and the two roots compared.
bool whole_files_same(const ScriptFileInput& left, const ScriptFileInput& right,
                      const game::eu4::content::MergePolicies& policies) {
  // One digit table serves both lowerings, and both get null as the third argument, so the two
  // sides are normalized under the same settings and can differ only through their own text.
  numeric::FractionDigitTable digits;
  const auto l = normalize_file_input(left, policies, nullptr, digits);
  const auto r = normalize_file_input(right, policies, nullptr, digits);
  // EXPECT records a side that failed to lower but lets the function run on, which is why the
  // return below tests both results again before it dereferences them. A failed side makes the
  // answer false.
  EXPECT_TRUE(l.has_value() && r.has_value()) << left.path;
  return l && r && kernel::tree::semantically_equivalent(*l, l->root(), *r, r->root());
}

// Three answers are held against a row's expected one: the whole-file reference, the comparison of
// two parsed files, and the comparison whose left side is already lowered. A row passes only when
// the three agree, so a shortcut in the definition-by-definition path cannot change the outcome
// unnoticed.
TEST(SemanticNoop, AnswersAsTheWholeFilesCompare) {
  // Both texts are parsed under the same path, and that path also picks the policies. There is a
  // single `same` for the three comparisons, so a row cannot describe a disagreement between them.
  struct Case {
    const char* name;
    const char* left;
    const char* right;
    std::string_view path;
    bool same;
  };
  // In the reordered disjunction the inner OR folds into the outer one and a repeated alternative
  // counts once: `a` with an OR of `b` gives a and b, and `a b a` gives a and b as well. Top-level
  // definitions have no such freedom, so swapping `a` and `b` counts as a difference.
  const Case cases[] = {
      {"equal", "a = { x = 1 } b = { y = 2 } c = { z = 3 }", "a = { x = 1 } b = { y = 2 } c = { z = 3 }", kPlainPath,
       true},
      {"differ in the first definition", "a = { x = 1 } b = { y = 2 } c = { z = 3 }",
       "a = { x = 9 } b = { y = 2 } c = { z = 3 }", kPlainPath, false},
      {"differ in the last definition", "a = { x = 1 } b = { y = 2 } c = { z = 3 }",
       "a = { x = 1 } b = { y = 2 } c = { z = 4 }", kPlainPath, false},
      {"one definition more", "a = { x = 1 } b = { y = 2 }", "a = { x = 1 } b = { y = 2 } c = { z = 3 }", kPlainPath,
       false},
      {"one definition less", "a = { x = 1 } b = { y = 2 } c = { z = 3 }", "a = { x = 1 } b = { y = 2 }", kPlainPath,
       false},
      {"the same definitions in another order", "a = { x = 1 } b = { y = 2 }", "b = { y = 2 } a = { x = 1 }",
       kPlainPath, false},
      {"comments and blanks only", "# head\na = { x = 1 # why\n}\n\n# between\nb = 2",
       "a = {\n\tx = 1\n}\nb = 2 # tail", kPlainPath, true},
      {"nothing but comments against nothing", "# only a note", "", kPlainPath, true},
      {"carriage returns in a multi-line string", "a = \"x \r\ny\"", "a = \"x\ny\"", kPlainPath, true},
      {"number formatting", "c = { option = { add_prestige = 1.50 } }", "c = { option = { add_prestige = 1.5 } }",
       kEventPath, true},
      {"a disjunction in another order", "t = { trigger = { OR = { a = yes OR = { b = yes } } } }",
       "t = { trigger = { OR = { a = yes b = yes a = yes } } }", kPlainPath, true},
      {"a commutative block that differs", "t = { trigger = { OR = { a = yes b = yes } } }",
       "t = { trigger = { OR = { a = yes c = yes } } }", kPlainPath, false},
      // Items are numbered over the whole file, so an item depends on the ones before it.
      {"repeated items", "x y x 1 2", "x y x 1 2", kPlainPath, true},
      {"items in another order", "x y x 1 2", "x x y 1 2", kPlainPath, false},
      {"a repeated item dropped", "x x a = 1", "x a = 1", kPlainPath, false},
      // A top-level chain spans several statements and lowers as one node.
      {"equal top-level chains", "if = { limit = { a = yes } x = 1 } else = { y = 1 } b = 1",
       "if = { limit = { a = yes } x = 1 }\nelse = { y = 1 }\nb = 1", kPlainPath, true},
      {"a chain that loses its else", "if = { limit = { a = yes } x = 1 } else = { y = 1 } b = 1",
       "if = { limit = { a = yes } x = 1 } b = 1", kPlainPath, false},
      // The first difference comes before definitions that still hold chains to lower.
      {"differ before chains", "a = 1 e = { if = { limit = { a = yes } x = 1 } else = { y = 1 } }",
       "a = 2 e = { if = { limit = { a = yes } x = 1 } else = { y = 1 } }", kPlainPath, false},
      {"differ before an extra chain", "a = 1", "a = 2 e = { if = { limit = { a = yes } x = 1 } }", kPlainPath, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& policies = policy::family_merge_policies(c.path);
    const ScriptFileInput left = file(c.left, c.path);
    const ScriptFileInput right = file(c.right, c.path);
    // The reference is checked before the code under test, so a wrong expectation in the table
    // shows up as such. ASSERT leaves the whole test, not just this round of the loop, and the
    // rows after a failing one do not run.
    ASSERT_EQ(whole_files_same(left, right, policies), c.same);
    const auto same = is_semantic_noop(left, right, policies);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(*same, c.same);
    // The left side lowered beforehand, as the tree backend hands over the base game's file.
    numeric::FractionDigitTable digits;
    // Only the left side is lowered here; the right one goes in as parsed statements, which
    // selects the other overload. The policies must be the ones the right side is compared under,
    // or the two sides would be normalized by different rules.
    const auto lowered_left = normalize_file_input(left, policies, nullptr, digits);
    ASSERT_TRUE(lowered_left.has_value());
    const auto lowered = is_semantic_noop(*lowered_left, right, policies);
    ASSERT_TRUE(lowered.has_value());
    EXPECT_EQ(*lowered, c.same);
  }
}

// A lowered left side whose root is no file's cannot be matched definition by definition; the
// whole-file comparison answers.
TEST(SemanticNoop, ALeftTreeThatIsNoFileFallsBackToTheWholeFile) {
  const auto& policies = policy::family_merge_policies(kPlainPath);
  const policy::ContentFamilyMergePolicy policy(policies, nullptr);
  kernel::tree::ControlFlowNotes notes;
  // This lowers the bare statement, so the tree's root is the assignment itself and not a file
  // node that holds it.
  auto spec = kernel::tree::normalize_statement_root(parse_statement("a = 1"), policy, notes);
  ASSERT_TRUE(spec.has_value());
  const auto statement_tree = kernel::tree::NormalizedTree::from_root(std::move(*spec));
  ASSERT_TRUE(statement_tree.has_value());
  // The texts on both sides are `a = 1`, yet the answer is false: the left root is an assignment
  // and the right root a file, and the two roots are what the fallback compares. The call must
  // still return a value, not an error.
  const auto same = is_semantic_noop(*statement_tree, file("a = 1", kPlainPath), policies);
  ASSERT_TRUE(same.has_value());
  EXPECT_FALSE(*same);
}

TEST(SemanticNoop, ReviewSourcesCompareOneStatementEach) {
  const auto& policies = policy::family_merge_policies(kPlainPath);
  // The statements are passed directly, without a file around them; the path is a separate
  // argument.
  const auto one = compare_review_sources(kPlainPath, parse_statement("a = { x = 1.0 }"),
                                          parse_statement("a = { x = 1.0 }"), policies);
  ASSERT_TRUE(one.has_value());
  EXPECT_TRUE(*one);
  // The values are equal here and only the keys differ, which shows that the key of the statement
  // takes part in the comparison.
  const auto other = compare_review_sources(kPlainPath, parse_statement("a = 1"), parse_statement("b = 1"), policies);
  ASSERT_TRUE(other.has_value());
  EXPECT_FALSE(*other);
}

}  // namespace
}  // namespace noop_test
}  // namespace kelm::merge::structured::merge
