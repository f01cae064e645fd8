/*
 * Checks how bound script state is turned into a graph of symbols, with reference counts on the
 * edges and the directory module and mods of each defined symbol. One test runs real script text
 * through the binder, so that scopes and references come about as they do in use. The others fill
 * the index by hand to reach states that are awkward or impossible to write in script. Node ids
 * have the form "kind:name", and the expected lists are in sorted order.
 */
#include "kelm/graph/modules/module_graph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "check/inventory_fixture.h"

namespace kelm::graph::modules {
namespace {

using check::runtime::RuntimeOverlapState;
using testing::FixtureFiles;
using testing::FixtureMod;
using ::testing::ElementsAre;
using ::testing::Pair;

// Under common, history and map the second component belongs to the module name; elsewhere the
// first is enough, so "decisions/x/y.txt" gives "decisions". The last extension is cut off, which
// turns "common/a.b.txt" into "common/a.b", but the leading dot of ".hidden" is no extension. The
// comparison is case-sensitive and takes whole components: "Common" and "mapping" get no second
// part.
TEST(ModuleNameOfPath, ByFirstAndSecondComponent) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"common/scripted_effects/a.txt", "common/scripted_effects"},
      {"history/countries/FRA - France.txt", "history/countries"},
      {"map/area.txt", "map/area"},
      {"common/defines.lua", "common/defines"},
      {"common/a.b.txt", "common/a.b"},
      {"common", "common"},
      {"history", "history"},
      {"map", "map"},
      {"events/flavor.txt", "events"},
      {"decisions/x/y.txt", "decisions"},
      {"descriptor.mod", "descriptor"},
      {"Common/scripted_effects/a.txt", "Common"},
      {"mapping/a.txt", "mapping"},
      {".hidden/a.txt", ".hidden"},
  };
  for (const auto& [path, module] : cases) EXPECT_EQ(module_name_of_path(path), module) << path;
}

RuntimeOverlapState bound(const std::vector<FixtureMod>& mods) {
  testing::InventoryFixture fixture;
  auto state = check::runtime::binding::bind_runtime(fixture.build(std::nullopt, mods));
  // The error is streamed only when the check fails, so it is not read from a state that holds a
  // value. The check does not end the test; the empty state returned below lets the caller go on
  // and fail its own expectations.
  EXPECT_TRUE(state.has_value()) << state.error();
  return state ? std::move(*state) : RuntimeOverlapState{};
}

TEST(ProjectModuleGraph, ReferencesLandOnTheDefinitionWhoseBodyHoldsThem) {
  // In c_fx, the trigger in the limit and d_fx inside the if are nested deeper, yet both count for
  // c_fx. The call of c_fx to itself must leave no edge. Mod b defines z_fx again with an empty
  // body, which adds a mod but no reference.
  const auto state = bound({{"a",
                             {{"common/scripted_effects/a.txt",
                               "z_fx = { b_fx = { x = 1 } }\n"
                               "c_fx = { if = { limit = { t_tr = { x = 1 } } d_fx = { x = 1 } } z_fx = { x = 1 }\n"
                               "         c_fx = { x = 1 } }\n"},
                              {"events/a.txt",
                               "namespace = ev\n"
                               "country_event = { id = ev.1 immediate = { country_event = { id = ev.2 } c_fx = { x = 1 } } }\n"}}},
                            {"b", {{"common/scripted_effects/b.txt", "z_fx = { }"}}}});
  const ModuleGraph graph = project_module_graph(state);
  EXPECT_THAT(graph.edges,
              ElementsAre(Pair(Pair("event:ev.1", "event:ev.2"), 1u), Pair(Pair("event:ev.1", "scripted_effect:c_fx"), 1u),
                          Pair(Pair("scripted_effect:c_fx", "scripted_effect:d_fx"), 1u),
                          Pair(Pair("scripted_effect:c_fx", "scripted_effect:z_fx"), 1u),
                          Pair(Pair("scripted_effect:c_fx", "scripted_trigger:t_tr"), 1u),
                          Pair(Pair("scripted_effect:z_fx", "scripted_effect:b_fx"), 1u)));
  // Symbols that are merely referenced are nodes too: ev.2, b_fx, d_fx and t_tr have no definition
  // here. They are therefore missing from the module and mod maps checked next.
  EXPECT_THAT(graph.nodes, ElementsAre("event:ev.1", "event:ev.2", "scripted_effect:b_fx", "scripted_effect:c_fx",
                                       "scripted_effect:d_fx", "scripted_effect:z_fx", "scripted_trigger:t_tr"));
  EXPECT_THAT(graph.module_of, ElementsAre(Pair("event:ev.1", "events"),
                                           Pair("scripted_effect:c_fx", "common/scripted_effects"),
                                           Pair("scripted_effect:z_fx", "common/scripted_effects")));
  // Both mods define z_fx, so one node lists both of them.
  EXPECT_THAT(graph.mods_of, ElementsAre(Pair("event:ev.1", ElementsAre("a")), Pair("scripted_effect:c_fx", ElementsAre("a")),
                                         Pair("scripted_effect:z_fx", ElementsAre("a", "b"))));
}

// Two definitions opening one body scope cannot be written in script; the index is built by hand.
TEST(ProjectModuleGraph, OnOneScopeTheSmallestNameHoldsTheReference) {
  using model::semantic::ScopeNode;
  using model::semantic::SymbolDefinition;
  using model::semantic::SymbolKind;
  using model::semantic::SymbolReference;
  RuntimeOverlapState state;
  // Scope 2 lies in 1 and 1 in the root 0, while scope 3 has no parent. A reference in scope 2 has
  // to climb one step to reach a definition.
  state.index.scopes = {ScopeNode{.id = 0}, ScopeNode{.id = 1, .parent = 0}, ScopeNode{.id = 2, .parent = 1},
                        ScopeNode{.id = 3}};
  auto definition = [](std::string name, model::semantic::ScopeId scope) {
    return SymbolDefinition{.kind = SymbolKind::ScriptedEffect, .name = std::move(name), .mod_id = "m",
                            .path = "common/scripted_effects/a.txt", .scope_id = scope};
  };
  // All three definitions open scope 1. The smaller name b_fx has to win although m_fx comes
  // first, and its duplicate must neither double the count nor list the mod twice.
  state.index.symbol_definitions = {definition("m_fx", 1), definition("b_fx", 1), definition("b_fx", 1)};
  auto reference = [](std::string name, model::semantic::ScopeId scope) {
    return SymbolReference{.kind = SymbolKind::ScriptedTrigger, .name = std::move(name), .scope_id = scope};
  };
  // In a nested scope, at the file's root (no definition) and outside the scope list.
  state.index.symbol_references = {reference("t_tr", 2), reference("root_tr", 0), reference("lost_tr", 9),
                                   reference("other_tr", 3)};
  // Of the four references, t_tr alone finds a holder: it climbs from scope 2 to scope 1. No
  // definition opens scope 0 or scope 3, and scope 9 is not in the list, so those three give no
  // edge and must not fail.
  const ModuleGraph graph = project_module_graph(state);
  EXPECT_THAT(graph.edges, ElementsAre(Pair(Pair("scripted_effect:b_fx", "scripted_trigger:t_tr"), 1u)));
  EXPECT_THAT(graph.mods_of, ElementsAre(Pair("scripted_effect:b_fx", ElementsAre("m")),
                                         Pair("scripted_effect:m_fx", ElementsAre("m"))));
}

TEST(ProjectModuleGraph, ADefinitionWithoutModIdCountsAsUnnamed) {
  RuntimeOverlapState state;
  state.index.scopes = {model::semantic::ScopeNode{.id = 0}};
  // The mod id is left out on purpose; the projection then files the definition under "__base__"
  // instead of dropping it or using an empty name.
  state.index.symbol_definitions = {model::semantic::SymbolDefinition{
      .kind = model::semantic::SymbolKind::Decision, .name = "d", .path = "decisions/a.txt", .scope_id = 0}};
  const ModuleGraph graph = project_module_graph(state);
  EXPECT_THAT(graph.mods_of, ElementsAre(Pair("decision:d", ElementsAre("__base__"))));
  EXPECT_THAT(graph.module_of, ElementsAre(Pair("decision:d", "decisions")));
}

}  // namespace
}  // namespace kelm::graph::modules
