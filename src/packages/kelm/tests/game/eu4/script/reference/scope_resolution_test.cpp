/*
 * Checks how the meaning of THIS, ROOT or FROM at a scope node is found by climbing from parent to
 * parent. Three inputs work together: the scope nodes, a map from a body's scope id to the
 * position of its definition, and a list of scope sets indexed by that same position. Most tests
 * take all three from Tree and change single nodes where they need a special shape. Finding the
 * enclosing definition uses the same climb and the same map.
 */
#include "kelm/game/eu4/script/reference/scope_resolution.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelm/model/scope/scope_registry.h"

namespace kelm::game::eu4::script::reference {
namespace {

using model::scope::MaybeScope;
using model::scope::ScopeType;
using model::semantic::SymbolKind;

const ScopeType kCountry = model::scope::intern_scope("country");
const ScopeType kProvince = model::scope::intern_scope("province");

// A node without a parent becomes a File scope, any other a Block. Ids are given by the caller and
// must equal the node's position in the list.
ScopeNode node(ScopeId id, std::optional<ScopeId> parent, MaybeScope this_scope = MaybeScope::unknown(),
               model::semantic::ScopeAliases aliases = {}) {
  ScopeNode n;
  n.id = id;
  n.parent = parent;
  n.this_scope = this_scope;
  n.aliases = std::move(aliases);
  n.kind = parent ? ScopeKind::Block : ScopeKind::File;
  return n;
}

SymbolDefinition body(SymbolKind kind, ScopeId scope) {
  SymbolDefinition d;
  d.kind = kind;
  d.scope_id = scope;
  return d;
}

// 0 root (ROOT=country) -> 1 effect body -> 2 block -> 3 block with THIS=country; 4 event body.
struct Tree {
  SemanticIndex index;
  BodyScopeMap bodies;
  std::vector<ScopeSet> sets;

  // Definition 0 is the effect with body scope 1, and sets has an entry for it alone. The set says
  // province while the explicit scopes say country, so each result shows which source it came
  // from.
  Tree() {
    index.scopes = {node(0, std::nullopt, MaybeScope::unknown(), {{"ROOT", MaybeScope::known(kCountry)}}),
                    node(1, 0), node(2, 1), node(3, 2, MaybeScope::known(kCountry)), node(4, 0)};
    index.symbol_definitions = {body(SymbolKind::ScriptedEffect, 1), body(SymbolKind::Event, 4)};
    bodies = build_body_scope_map(index.symbol_definitions);
    sets = {ScopeSet::from(kProvince)};
  }
};

TEST(ScopeResolution, BodyMapHoldsOnlyEffectsAndTriggersAndLaterWins) {
  const std::vector<SymbolDefinition> defs{body(SymbolKind::ScriptedEffect, 5), body(SymbolKind::Event, 6),
                                           body(SymbolKind::ScriptedTrigger, 5)};
  const auto bodies = build_body_scope_map(defs);
  EXPECT_EQ(bodies.size(), 1u);
  // The mapped value is the position in the definition list: the trigger at 2 has replaced the
  // effect at 0 for scope 5.
  EXPECT_EQ(bodies.at(5), 2u);
}

TEST(ScopeResolution, ThisPrefersTheNodesOwnScopeThenTheBodySet) {
  const Tree t;
  EXPECT_EQ(effective_this_scopes(t.index.scopes, t.bodies, t.sets, 3), ScopeSet::from(kCountry));
  // Node 2 has no scope of its own, so the climb reaches node 1, the body of definition 0, and
  // takes sets[0].
  EXPECT_EQ(effective_this_scopes(t.index.scopes, t.bodies, t.sets, 2), ScopeSet::from(kProvince));
  EXPECT_EQ(effective_this_scopes(t.index.scopes, t.bodies, {}, 2), ScopeSet{});  // set beyond the list
  // The event body is not in the map, and the root above it has no known THIS either.
  EXPECT_EQ(effective_this_scopes(t.index.scopes, t.bodies, t.sets, 4), ScopeSet{});
  // An id outside the tree gives the empty set.
  EXPECT_EQ(effective_this_scopes(t.index.scopes, t.bodies, t.sets, 99), ScopeSet{});
}

TEST(ScopeResolution, ExplicitAliasBindingUpTheTreeWinsOverTheBodySet) {
  const Tree t;
  // The climb passes the effect body at node 1 and goes on to the binding at the root. The body's
  // set is used when no node up to the root binds the alias.
  EXPECT_EQ(resolve_alias_scopes(t.index.scopes, t.bodies, t.sets, 2, "ROOT"), ScopeSet::from(kCountry));
  // No FROM binding anywhere: the nearest body's set.
  EXPECT_EQ(resolve_alias_scopes(t.index.scopes, t.bodies, t.sets, 2, "FROM"), ScopeSet::from(kProvince));
  EXPECT_EQ(resolve_alias_scopes(t.index.scopes, t.bodies, t.sets, 4, "FROM"), ScopeSet{});
  EXPECT_EQ(resolve_alias_scopes(t.index.scopes, t.bodies, t.sets, 3, "THIS"), ScopeSet::from(kCountry));
  EXPECT_EQ(resolve_alias_scopes(t.index.scopes, t.bodies, t.sets, 2, "THIS"), ScopeSet::from(kProvince));
}

TEST(ScopeResolution, UnknownAliasEntryCountsAsAbsent) {
  Tree t;
  // Node 2 lies between node 3 and the root. If its unknown entry ended the search, the root's
  // country would not be found.
  t.index.scopes[2].aliases["ROOT"] = MaybeScope::unknown();
  EXPECT_EQ(resolve_alias_scopes(t.index.scopes, t.bodies, t.sets, 3, "ROOT"), ScopeSet::from(kCountry));
}

TEST(ScopeResolution, InvalidParentEndsTheWalk) {
  Tree t;
  // The tree has five nodes, so 77 leads nowhere and the body at node 1 can no longer be reached.
  t.index.scopes[2].parent = 77;
  EXPECT_EQ(effective_this_scopes(t.index.scopes, t.bodies, t.sets, 2), ScopeSet{});
  EXPECT_EQ(enclosing_definition(t.index, t.bodies, 2), std::nullopt);
  t.index.scopes[2].parent = 2;  // its own parent: still ends
  EXPECT_EQ(effective_this_scopes(t.index.scopes, t.bodies, t.sets, 2), ScopeSet{});
}

TEST(ScopeResolution, EnclosingDefinitionIsTheNearestEffectOrTriggerBody) {
  const Tree t;
  EXPECT_EQ(enclosing_definition(t.index, t.bodies, 3), 0u);
  // The body node itself counts as inside its definition.
  EXPECT_EQ(enclosing_definition(t.index, t.bodies, 1), 0u);
  EXPECT_EQ(enclosing_definition(t.index, t.bodies, 4), std::nullopt);  // event body
  EXPECT_EQ(enclosing_definition(t.index, t.bodies, 0), std::nullopt);
}

TEST(ScopeResolution, ContainerKindOfAnEmptyChainIsNone) {
  // The last argument is the empty chain. The path of an events file does not supply a kind in its
  // place.
  EXPECT_EQ(script_container_scope_kind(content::ScriptFileKind("events"), "events/a.txt", {}), std::nullopt);
}

}  // namespace
}  // namespace kelm::game::eu4::script::reference
