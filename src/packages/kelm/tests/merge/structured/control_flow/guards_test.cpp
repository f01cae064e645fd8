/*
 * Tests the guard algebra that reads Clausewitz trigger lists into a disjunction of conjunctions
 * of signed atoms, simplifies it and writes it back as statements. Most cases are table rows: a
 * script or a compact guard string goes in, and the printed guard or error is compared with the
 * expected text through the show overloads. Reading fills an AtomTable and rendering looks atoms
 * up in it, so both steps of a round trip share one table. The simplifier is also compared, on
 * seeded random guards, with a slow literal reading of its two rules, and the disjunct limit is
 * probed from both sides.
 */
#include "kelm/merge/structured/control_flow/guards.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <random>

#include "kelm/game/eu4/script/emit/emit.h"
#include "merge/kernel/table_tree_policy.h"

namespace kelm::merge::structured::control_flow {
namespace {

using kernel::testing::parse_script;

// "false", "true" or the guard's text.
std::string show(const Guard& g) {
  // A guard with no conjunctions is false, while a guard holding one empty conjunction is true.
  // Both get a word here so that table rows can name them.
  if (g.empty()) return "false";
  if (g == guard_true()) return "true";
  return guard_text(g);
}

std::string show(const GuardResult& g) { return g ? show(*g) : g.error().display(); }

// A guard written as "a&!b|c", atoms as given.
Guard guard_of(std::string_view text) {
  Guard g;
  if (text == "false") return g;
  std::size_t at = 0;
  // The bound is inclusive so that the empty text still makes one pass and yields one empty
  // conjunction, which is true. For "a&!b|c" the passes start at 0 and 5, and the next start, 7,
  // lies past the size of 6.
  while (at <= text.size()) {
    // Without the clamp to the text size a missing joiner would give npos, and bar + 1 would wrap
    // to 0 and start the text over.
    const std::size_t bar = std::min(text.find('|', at), text.size());
    GuardConjunction c;
    std::string_view conj = text.substr(at, bar - at);
    for (std::size_t pos = 0; pos < conj.size();) {
      const std::size_t amp = std::min(conj.find('&', pos), conj.size());
      std::string_view lit = conj.substr(pos, amp - pos);
      const bool neg = lit.starts_with('!');
      if (neg) lit.remove_prefix(1);
      // A conjunction holds one polarity for each atom and emplace keeps the first, so "a&!a"
      // cannot be written this way as a contradiction.
      c.emplace(std::string(lit), neg ? kNegated : kPositive);
      pos = amp + 1;
    }
    g.insert(std::move(c));
    at = bar + 1;
  }
  return g;
}

GuardResult read_limit(AtomTable& table, const char* script) {
  const auto file = parse_script(script);
  return normalize_guard(table, file.statements, {});
}

// A scope holding a single plain statement becomes a path in front of the atom, whereas a scope
// with two statements stays one block atom. Negation follows De Morgan, so NOT over a and b gives
// two alternatives and NOR gives one conjunction. The lowercase "or" is read as an ordinary key.
TEST(GuardTest, ReadsTriggerStatements) {
  struct Case {
    const char* limit;
    const char* guard;
  };
  const Case cases[] = {
      {"", "true"},
      {"OR = { }", "false"},
      {"NOT = { }", "false"},
      {"NOR = { }", "true"},
      {"a = yes", "/a=scalar:yes"},
      {"a = yes a = \"yes\"", "/a=scalar:yes"},
      {"NOT = { a = yes b = yes }", "!/a=scalar:yes|!/b=scalar:yes"},
      {"NAND = { a = yes b = yes }", "!/a=scalar:yes|!/b=scalar:yes"},
      {"NOR = { a = yes b = yes }", "!/a=scalar:yes&!/b=scalar:yes"},
      {"owner = { a = yes }", "owner/a=scalar:yes"},
      {"owner = { # why\n a = yes }", "owner/a=scalar:yes"},
      {"owner = { controller = { a = 1 } }", "owner/controller/a=scalar:1"},
      {"owner = { a = yes b = yes }", "/owner=block:[/a=scalar:yes,/b=scalar:yes]"},
      {"or = { a = yes b = yes }", "/or=block:[/a=scalar:yes,/b=scalar:yes]"},
      {"AND = { a = yes NOT = { a = yes } }", "false"},
      {"OR = { AND = { a = yes b = yes } AND = { a = yes NOT = { b = yes } } }", "/a=scalar:yes"},
      {"OR = { a = yes b = yes } c = yes", "/a=scalar:yes&/c=scalar:yes|/b=scalar:yes&/c=scalar:yes"},
      // A negation inside a scope is one atom: pushed into the scope it would hold where the
      // scope is missing.
      {"owner = { NOT = { a = yes } }", "owner/NOT=block:[/a=scalar:yes]"},
      {"owner = { NOR = { a = yes } }", "owner/NOR=block:[/a=scalar:yes]"},
      {"NOT = { owner = { a = yes } }", "!owner/a=scalar:yes"},
      {"owner = { OR = { a = yes b = yes } }", "owner/a=scalar:yes|owner/b=scalar:yes"},
      {"x = { 1 2 }", "/x=block:[/item=scalar:1,/item=scalar:2]"},
  };
  for (const auto& c : cases) {
    // A fresh table keeps atoms of earlier rows out of this one.
    AtomTable table;
    EXPECT_EQ(show(read_limit(table, c.limit)), c.guard) << c.limit;
  }
}

// The rendered list reads as alternatives: a disjunction comes back as bare statements side by
// side, and a conjunction of several literals needs an explicit AND. True and false are written as
// always = yes and always = no.
TEST(GuardTest, RendersGuardsBack) {
  struct Case {
    const char* limit;
    const char* rendered;
  };
  const Case cases[] = {
      {"", "always = yes"},
      {"OR = { }", "always = no"},
      {"a = yes b = yes", "AND = { a = yes b = yes }"},
      {"OR = { a = yes b = yes }", "a = yes b = yes"},
      {"NOT = { owner = { a = yes } }", "NOT = { owner = { a = yes } }"},
      {"owner = { NOT = { a = yes } }", "owner = { NOT = { a = yes } }"},
      {"owner = { controller = { a = 1 } }", "owner = { controller = { a = 1 } }"},
      // The first statement of an atom is the one written.
      {"OR = { a = \"yes\" a = yes }", "a = \"yes\""},
      {"NOT = { a = yes b = yes }", "NOT = { a = yes } NOT = { b = yes }"},
  };
  for (const auto& c : cases) {
    AtomTable table;
    const auto guard = read_limit(table, c.limit);
    ASSERT_TRUE(guard) << c.limit;
    const auto rendered = render_guard(table, *guard);
    ASSERT_TRUE(rendered) << c.limit;
    // Both sides pass through the same emitter, so spacing in the expected text does not matter.
    EXPECT_EQ(game::eu4::script::emit::emit_statements(*rendered),
              game::eu4::script::emit::emit_statements(parse_script(c.rendered).statements))
        << c.limit;
  }
  // The atom x was never read into this table, so there is no statement to write for it and
  // rendering must fail.
  AtomTable empty;
  EXPECT_EQ(render_guard(empty, guard_of("x")).error().display(),
            "unprovable Clausewitz control-flow structure: normalized guard atom was lost");
}

TEST(GuardTest, Operations) {
  EXPECT_EQ(guard_text(guard_of("a&!b|c")), "a&!b|c");
  EXPECT_EQ(show(guard_not(guard_of("a&b"))), "!a|!b");
  EXPECT_EQ(show(guard_not(guard_false())), "true");
  EXPECT_EQ(show(guard_not(guard_true())), "false");
  // Multiplying out gives a&!a and b&!a; the first contradicts itself and drops, leaving !a&b.
  EXPECT_EQ(show(guard_and(guard_of("a|b"), guard_of("!a"))), "!a&b");
  EXPECT_EQ(show(guard_or(guard_of("a&b"), guard_of("a&!b"))), "a");
  // A negated literal orders before the positive literal of its atom.
  EXPECT_EQ(guard_text(guard_of("a|!a&b")), "!a&b|a");
}

TEST(GuardTest, NegationTellsApartGuardsOfOneText) {
  // Atoms are statement texts and may hold the joiners of `guard_text`: the two guards below
  // print alike, and each negation, taken in either order and again, must stay its own.
  const Guard joined{GuardConjunction{{"a&b", kPositive}}, GuardConjunction{{"c", kPositive}}};
  const Guard split = guard_of("a&b|c");
  ASSERT_EQ(guard_text(joined), guard_text(split));
  const Guard not_joined{GuardConjunction{{"a&b", kNegated}, {"c", kNegated}}};
  // Negating (a and b) or c gives (not a or not b) and not c, which multiplies out to two
  // conjunctions; the joined guard has only two atoms and gives one.
  const Guard not_split = guard_of("!a&!c|!b&!c");
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(guard_not(joined).value(), not_joined) << round;
    EXPECT_EQ(guard_not(split).value(), not_split) << round;
    EXPECT_EQ(guard_not(not_split).value(), split) << round;
  }
}

// In "a&!x|a&x&z" the first conjunction's atoms all occur in the second and only x is opposed, so
// the second loses x and becomes a&z, while the first stays.
TEST(GuardTest, SimplifiesInScanOrder) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"false", "false"},
      {"", "true"},
      {"a&b|a&!b", "a"},
      {"a|a&b", "a"},
      {"a&!x|a&x&z", "a&!x|a&z"},
      // (a and b) is not contained in (a); the pair is never read the other way round.
      {"a&b&x|a&!x", "a&b&x|a&!x"},
      {"a&b|!a&b|c", "b|c"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(simplify_guard(guard_of(c.in))), c.out) << c.in;
}

// The two rules read literally: every rewrite starts over from the first pair.
Guard simplified_by_the_rules(Guard g) {
  // Gives the one atom on which the two disagree, provided every atom of ci also occurs in cj; cj
  // may hold more. With two opposed atoms, as in a&b and !a&!b, nothing can be dropped.
  const auto resolvent = [](const GuardConjunction& ci, const GuardConjunction& cj) -> std::optional<std::string> {
    std::optional<std::string> opposite;
    for (const auto& [atom, polarity] : ci) {
      const auto at = cj.find(atom);
      if (at == cj.end()) return std::nullopt;
      if (at->second == polarity) continue;
      if (opposite) return std::nullopt;
      opposite = atom;
    }
    return opposite;
  };
  // If every literal of inner is in outer, outer implies inner and is redundant beside it: a
  // absorbs a&b. An empty inner is contained in everything, so true absorbs all other
  // conjunctions.
  const auto contained = [](const GuardConjunction& inner, const GuardConjunction& outer) {
    return std::all_of(inner.begin(), inner.end(), [&](const auto& literal) {
      const auto at = outer.find(literal.first);
      return at != outer.end() && at->second == literal.second;
    });
  };
  // Each pass makes at most one rewrite, and each rewrite removes a literal or a conjunction, so
  // the loop ends.
  for (bool changed = true; changed;) {
    changed = false;
    for (auto i = g.begin(); i != g.end() && !changed; ++i)
      for (auto j = std::next(i); j != g.end() && !changed; ++j)
        if (const auto atom = resolvent(*i, *j)) {
          GuardConjunction shorter = *j;
          shorter.erase(*atom);
          g.erase(j);
          g.insert(std::move(shorter));
          changed = true;
        }
    // Absorption is tried only when no pair could be resolved. Pairs are tried both ways, as the
    // shorter conjunction may sort on either side of the longer.
    for (auto a = g.begin(); a != g.end() && !changed; ++a)
      for (auto b = g.begin(); b != g.end() && !changed; ++b)
        if (a != b && contained(*b, *a)) {
          g.erase(a);
          changed = true;
        }
  }
  return g;
}

// The simplification reads each pair once while both stand; it must still pick the pairs in the
// rules' order, which decides the result.
TEST(GuardTest, SimplifiesAsTheRulesRead) {
  // The fixed seed gives the same guards on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    Guard g;
    const int conjunctions = static_cast<int>(random() % 14);
    for (int c = 0; c < conjunctions; ++c) {
      GuardConjunction conj;
      // Each of the atoms a to f is left out on 0, positive on 1 and negated on 2. So few atoms
      // make resolvable and contained pairs frequent.
      for (char atom = 'a'; atom < 'g'; ++atom)
        if (const auto roll = random() % 3; roll != 0)
          conj.emplace(std::string(1, atom), roll == 1 ? kPositive : kNegated);
      g.insert(std::move(conj));
    }
    const auto got = simplify_guard(g);
    ASSERT_TRUE(got) << guard_text(g);
    EXPECT_EQ(show(*got), show(simplified_by_the_rules(g))) << guard_text(g);
  }
}

TEST(GuardTest, HoldsTheDisjunctLimit) {
  const std::string limit = "unprovable Clausewitz control-flow structure: guard normalization exceeded 256 disjuncts";
  auto disjunction = [](std::string_view prefix, int n) {
    Guard g;
    // Each disjunct is a different single positive atom, so no rule can shrink the guard and n is
    // its true size.
    for (int i = 0; i < n; ++i) g.insert(GuardConjunction{{fmt::format("{}{:03}", prefix, i), kPositive}});
    return g;
  };
  EXPECT_EQ(simplify_guard(disjunction("a", 256))->size(), 256u);
  EXPECT_EQ(show(simplify_guard(disjunction("a", 257))), limit);
  EXPECT_EQ(show(guard_or(disjunction("a", 200), disjunction("b", 57))), limit);
  // The product passes the limit before simplification could shrink it to the 17 a's.
  Guard b = disjunction("b", 16);
  // With the empty conjunction b has 17 disjuncts, so the product has 17 * 17 = 289, above 256.
  b.insert(GuardConjunction{});
  EXPECT_EQ(show(guard_and(disjunction("a", 17), b)), limit);
  // The limit counts disjuncts and not literals: negating 200 alternatives gives one conjunction
  // of 200 negated literals.
  EXPECT_EQ(guard_not(disjunction("a", 200))->size(), 1u);
}

}  // namespace
}  // namespace kelm::merge::structured::control_flow
