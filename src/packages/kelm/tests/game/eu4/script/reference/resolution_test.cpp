/*
 * Checks which definitions a symbol reference resolves to, using small hand-built indexes.
 * Expected numbers are positions in index.symbol_definitions, so the order in which a test lists
 * its definitions is part of the test. The written-out cases mostly go through resolve_both, which
 * runs one reference through two implementations and hands back the scan's answer for matching.
 * The last test drops fixed expectations and compares the two implementations with each other over
 * generated indexes.
 */
#include "kelm/game/eu4/script/reference/resolution.h"

#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kelm::game::eu4::script::reference {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Without an id the definition gets one built from its module and name, such as eu4::m1::x. It is
// built from d.module and d.name because the parameters have already been moved from at that
// point.
SymbolDefinition def(SymbolKind kind, std::string module, std::string name, std::string id = {}) {
  SymbolDefinition d;
  d.kind = kind;
  d.module = std::move(module);
  d.name = std::move(name);
  d.id = id.empty() ? "eu4::" + d.module + "::" + d.name : std::move(id);
  return d;
}

// Events made here share one module and one name, so the id is all that can tell them apart.
SymbolDefinition event(std::string id) { return def(SymbolKind::Event, "events", "country_event", std::move(id)); }

SymbolReference ref(SymbolKind kind, std::string module, std::string name) {
  SymbolReference r;
  r.kind = kind;
  r.module = std::move(module);
  r.name = std::move(name);
  return r;
}

// Both the hash lookup and the scan, which must agree.
DefinitionPositions resolve_both(const SemanticIndex& index, const SymbolReference& r) {
  const DefinitionPositions scanned = resolve_symbol_reference_targets(index, r);
  const DefinitionLookup lookup(index);
  EXPECT_EQ(resolve_symbol_reference_targets(lookup, r), scanned);
  return scanned;
}

TEST(ReferenceResolution, SameModuleFirstThenAnyModuleInIndexOrder) {
  SemanticIndex index;
  index.symbol_definitions = {def(SymbolKind::ScriptedEffect, "m1", "x"), def(SymbolKind::ScriptedTrigger, "m1", "x"),
                              def(SymbolKind::ScriptedEffect, "m2", "x")};
  // Position 2 has the right kind and name too, but a match in the reference's own module keeps
  // other modules out.
  EXPECT_THAT(resolve_both(index, ref(SymbolKind::ScriptedEffect, "m1", "x")), ElementsAre(0u));
  // Module m3 defines no x, so the effects of all modules are returned. The trigger at 1 is left
  // out because its kind differs and effects were found.
  EXPECT_THAT(resolve_both(index, ref(SymbolKind::ScriptedEffect, "m3", "x")), ElementsAre(0u, 2u));
  EXPECT_THAT(resolve_both(index, ref(SymbolKind::ScriptedEffect, "m1", "X")), IsEmpty());  // case-sensitive
}

TEST(ReferenceResolution, CrossKindFallbackPrefersTheFirstSameModuleDefinitionAlone) {
  SemanticIndex index;
  index.symbol_definitions = {def(SymbolKind::ScriptedTrigger, "m2", "t"), def(SymbolKind::ScriptedTrigger, "m1", "t"),
                              def(SymbolKind::ScriptedTrigger, "m1", "t"), def(SymbolKind::ScriptedEffect, "m1", "e")};
  // Two triggers of one module: matching returns both, the fallback only the first.
  EXPECT_THAT(resolve_both(index, ref(SymbolKind::ScriptedTrigger, "m1", "t")), ElementsAre(1u, 2u));
  // No effect is called t, so the triggers are tried. Module m1 has them at 1 and 2, and the
  // fallback stops at 1.
  EXPECT_THAT(resolve_both(index, ref(SymbolKind::ScriptedEffect, "m1", "t")), ElementsAre(1u));
  // With no trigger in m3 either, the fallback returns every trigger of that name, in index order
  // and not grouped by module.
  EXPECT_THAT(resolve_both(index, ref(SymbolKind::ScriptedEffect, "m3", "t")), ElementsAre(0u, 1u, 2u));
  // The fallback also runs the other way, from a trigger reference to the effect at 3.
  EXPECT_THAT(resolve_both(index, ref(SymbolKind::ScriptedTrigger, "m9", "e")), ElementsAre(3u));
  EXPECT_THAT(resolve_both(index, ref(SymbolKind::ScriptedEffect, "m1", "none")), IsEmpty());
}

TEST(ReferenceResolution, MatchingWithAnotherKindIsEmpty) {
  SemanticIndex index;
  index.symbol_definitions = {def(SymbolKind::ScriptedEffect, "m", "x")};
  const DefinitionLookup lookup(index);
  const auto r = ref(SymbolKind::ScriptedTrigger, "m", "x");
  // The kind argument has to equal the kind of the reference. Here an effect m::x exists and is
  // asked for, but r is a trigger reference, so nothing matches.
  EXPECT_THAT(matching_definition_indices(lookup, r, SymbolKind::ScriptedEffect), IsEmpty());
  EXPECT_THAT(matching_definition_indices(index, r, SymbolKind::ScriptedEffect), IsEmpty());
}

TEST(ReferenceResolution, EventIdsMatchOnDottedSuffixes) {
  SemanticIndex index;
  // Ids match when they are equal or when one ends with a dot followed by the other, in either
  // direction. For ns.1 that gives 0 (equal), 1 (the reference ends with .1) and 2 (x.ns.1 ends
  // with .ns.1), but not xns.1, where no dot precedes ns. The last entry has id 1 but is an
  // effect, so event references pass it by.
  index.symbol_definitions = {event("ns.1"), event("1"), event("x.ns.1"), event("xns.1"), event("x1"),
                              def(SymbolKind::ScriptedEffect, "m", "1", "1")};
  EXPECT_THAT(resolve_both(index, ref(SymbolKind::Event, "m", "1")), ElementsAre(0u, 1u, 2u, 3u));
  EXPECT_THAT(resolve_both(index, ref(SymbolKind::Event, "m", "ns.1")), ElementsAre(0u, 1u, 2u));
  EXPECT_THAT(resolve_both(index, ref(SymbolKind::Event, "m", "a.b.ns.1")), ElementsAre(0u, 1u));
  EXPECT_THAT(resolve_both(index, ref(SymbolKind::Event, "m", "s.1")), ElementsAre(1u));  // ends with .1
  // A leading part of an id is no match: ns begins ns.1 but does not end it.
  EXPECT_THAT(resolve_both(index, ref(SymbolKind::Event, "m", "ns")), IsEmpty());
}

TEST(ReferenceResolution, DecisionsAndOtherKindsNeverResolve) {
  SemanticIndex index;
  index.symbol_definitions = {def(SymbolKind::Decision, "decisions", "d")};
  // Kind, module and name all agree with the definition, and still the result is empty.
  EXPECT_THAT(resolve_both(index, ref(SymbolKind::Decision, "decisions", "d")), IsEmpty());
  EXPECT_THAT(resolve_both(index, ref(SymbolKind::DiplomaticAction, "decisions", "d")), IsEmpty());
}

TEST(ReferenceResolution, HashLookupAgreesWithTheScanOnRandomIndexes) {
  // A fixed seed makes every run build the same indexes, so a failure can be repeated.
  std::mt19937 rng(12345);
  const std::vector<std::string> modules{"a", "b", "c"};
  // The dotted names form a chain of suffixes, 1 within n.1 within a.n.1, so the event matching is
  // exercised as well as plain equality.
  const std::vector<std::string> names{"x", "y", "z", "1", "n.1", "a.n.1", ""};
  const auto pick = [&rng](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  for (int round = 0; round < 50; ++round) {
    SemanticIndex index;
    for (int i = 0; i < 40; ++i) {
      // Kind and name are drawn in statements of their own, which leaves a single draw inside the
      // call below. Two draws among the arguments of one call would have no fixed order.
      const auto kind = static_cast<SymbolKind>(rng() % 6);
      const std::string name = pick(names);
      index.symbol_definitions.push_back(
          def(kind, pick(modules), name, kind == SymbolKind::Event ? name : std::string()));
    }
    const DefinitionLookup lookup(index);
    for (const auto kind : model::semantic::kAllSymbolKinds) {
      for (const auto& m : modules) {
        for (const auto& n : names) {
          const auto r = ref(kind, m, n);
          ASSERT_EQ(resolve_symbol_reference_targets(lookup, r), resolve_symbol_reference_targets(index, r));
          // All pairs of kinds are compared, including a kind with itself, so the fallback is
          // tested directly and not just where ordinary matching finds nothing.
          for (const auto other : model::semantic::kAllSymbolKinds) {
            ASSERT_EQ(resolve_cross_kind_reference_targets(lookup, r, other),
                      resolve_cross_kind_reference_targets(index, r, other));
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kelm::game::eu4::script::reference
