/*
 * Checks how if / else_if / else chains inside trigger lists are turned into plain alternatives.
 * simplify_or_predicate takes a whole parsed list and gives a replacement list, or nothing when
 * the list is to stay as it is. trigger_list_guard is the reading step tested on its own: it turns
 * a list into a guard under And or Or and names the reason when a conditional cannot be expressed.
 * Results are compared as emitted script or as guard text.
 */
#include "kelm/merge/structured/control_flow/or_predicate.h"

#include <gtest/gtest.h>

#include "kelm/game/eu4/script/emit/emit.h"
#include "merge/kernel/table_tree_policy.h"

namespace kelm::merge::structured::control_flow {
namespace {

using game::eu4::script::emit::emit_statements;
using kernel::testing::parse_script;

// Empty when the list stays as it is.
constexpr const char* kUnchanged = "";

// Each branch holds under its own limit and the negation of the limits before it, so an else
// carries them all negated. An if without a limit is always taken, which makes the later branches
// false and removes them. In "false_guard" both branches need a and not a, so nothing is left; in
// "true_guard" a and not a are both alternatives and cancel to true. A chain with no final else is
// left alone.
TEST(OrPredicateTest, SimplifiesConditionalAlternatives) {
  struct Case {
    const char* name;
    const char* input;
    const char* simplified;
  };
  const Case cases[] = {
      // Conjunctions in guard order ({!b, d} before {b, c}), literals in atom order.
      {"complete_chain", "OR = { a = yes if = { limit = { b = yes } c = yes } else = { d = yes } }",
       "OR = { a = yes AND = { NOT = { b = yes } d = yes } AND = { b = yes c = yes } }"},
      {"else_if_excludes_earlier_branches",
       "OR = { if = { limit = { a = yes } x = yes } else_if = { limit = { b = yes } y = yes } else = { z = yes } }",
       "OR = { AND = { NOT = { a = yes } NOT = { b = yes } z = yes } AND = { NOT = { a = yes } b = yes y = yes } "
       "AND = { a = yes x = yes } }"},
      {"if_without_limit_completes_the_chain",
       "OR = { a = yes if = { c = yes } else_if = { limit = { b = yes } d = yes } else = { e = yes } }",
       "OR = { a = yes c = yes }"},
      {"one_conjunction_drops_the_and",
       "OR = { if = { limit = { a = yes } b = yes } else = { a = yes b = yes } }", "a = yes b = yes"},
      {"false_guard", "OR = { if = { limit = { a = yes } NOT = { a = yes } } else = { a = yes } }", "always = no"},
      {"true_guard", "OR = { if = { limit = { a = yes } } else = { } }", "always = yes"},
      {"chain_nested_in_a_logic_block",
       "OR = { a = yes AND = { e = yes if = { limit = { b = yes } c = yes } else = { d = yes } } }",
       "OR = { a = yes AND = { NOT = { b = yes } d = yes e = yes } AND = { b = yes c = yes e = yes } }"},
      {"scope_with_one_statement_is_looked_through",
       "OR = { owner = { a = yes } if = { limit = { b = yes } } else = { owner = { a = yes } } }",
       "OR = { b = yes owner = { a = yes } }"},
      // Pushed out of `owner`, the negation would hold where there is no owner.
      {"negation_inside_a_scope_stays_one_atom",
       "OR = { owner = { NOT = { a = yes } } if = { limit = { b = yes } } else = { c = yes } }",
       "OR = { AND = { NOT = { b = yes } c = yes } b = yes owner = { NOT = { a = yes } } }"},
      {"open_chain", "OR = { a = yes if = { limit = { b = yes } c = yes } }", kUnchanged},
      {"chain_inside_a_scope", "OR = { x = yes owner = { OR = { if = { limit = { b = yes } } else = { d = yes } } } }",
       kUnchanged},
      {"malformed_branch", "OR = { a = yes if = { limit = { b = yes } limit = { c = yes } } else = { d = yes } }",
       kUnchanged},
      {"one_alternative", "OR = { if = { c = yes } }", kUnchanged},
      {"two_statements", "OR = { a = yes if = { } } b = yes", kUnchanged},
      {"not_an_or", "AND = { a = yes if = { } }", kUnchanged},
      {"no_if_anywhere", "OR = { a = yes AND = { b = yes c = yes } }", kUnchanged},
      {"comment_at_depth", "OR = { a = yes if = { limit = { b = yes } } else = { # why\n d = yes } }", kUnchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = simplify_or_predicate(parse_script(c.input).statements);
    if (std::string_view(c.simplified).empty()) {
      // The message is evaluated only when the expectation fails, which is when result holds a
      // list to print.
      EXPECT_FALSE(result.has_value()) << emit_statements(*result);
      continue;
    }
    // Stops the row here, since the next line dereferences the result.
    ASSERT_TRUE(result.has_value());
    // The expected script is parsed and emitted too, so the comparison covers statements and their
    // order but not the spacing of the table text.
    EXPECT_EQ(emit_statements(*result), emit_statements(parse_script(c.simplified).statements));
  }
}

// These lists go to the guard reader directly, so the reason shows instead of an unchanged list.
// An else or else_if with no if before it is found inside OR and NOT as well. Within a scope even
// an if without a limit is refused.
TEST(OrPredicateTest, RejectsWhatCannotBeProved) {
  struct Case {
    const char* list;
    const char* error;
  };
  const Case cases[] = {
      {"a = yes if = { limit = { b = yes } c = yes }", "open trigger conditional cannot be simplified"},
      {"a = yes else_if = { limit = { b = yes } c = yes }", "orphan branch in trigger predicate"},
      {"else = { c = yes }", "orphan branch in trigger predicate"},
      {"OR = { a = yes NOT = { else = { c = yes } } }", "orphan branch in trigger predicate"},
      {"owner = { AND = { if = { c = yes } } }", "trigger conditional inside a scope cannot be simplified"},
  };
  for (const Case& c : cases) {
    AtomTable table;
    const auto guard = trigger_list_guard(table, parse_script(c.list).statements, {}, ListMode::And);
    ASSERT_FALSE(guard.has_value()) << c.list;
    // Compares the bare reason in detail, not the longer display text.
    EXPECT_EQ(guard.error().detail, c.error) << c.list;
  }
}

// And joins the two statements as literals of one conjunction, while Or makes a conjunction of
// each.
TEST(OrPredicateTest, ListModes) {
  const auto list = parse_script("a = yes b = yes").statements;
  AtomTable table;
  const auto both = trigger_list_guard(table, list, {}, ListMode::And);
  const auto either = trigger_list_guard(table, list, {}, ListMode::Or);
  // Both results must hold a guard before they are dereferenced below.
  ASSERT_TRUE(both && either);
  EXPECT_EQ(guard_text(*both), "/a=scalar:yes&/b=scalar:yes");
  EXPECT_EQ(guard_text(*either), "/a=scalar:yes|/b=scalar:yes");
  // An empty list gives the neutral element of its mode: true for And, where nothing is left to
  // fail, and false for Or, where nothing can hold.
  EXPECT_EQ(trigger_list_guard(table, {}, {}, ListMode::And), guard_true());
  EXPECT_EQ(trigger_list_guard(table, {}, {}, ListMode::Or), guard_false());
}

}  // namespace
}  // namespace kelm::merge::structured::control_flow
