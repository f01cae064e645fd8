/*
 * Builds graphs from an inventory and a bound index and checks their nodes, edges, counts and
 * order. Most tests write the index records by hand, so that line numbers and scope ids are known
 * exactly; the last two run the real indexer over small script files. Nodes and edges are turned
 * into short texts before comparison, which keeps the expected lists readable and failures easy to
 * compare. The smaller tables and map helpers that the builder rests on are also tested directly.
 */
#include "kelm/graph/semantic/semantic_graph.h"

#include <functional>
#include <map>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "check/inventory_fixture.h"

namespace kelm::graph::semantic {
namespace {

using model::semantic::ScopeKind;
using model::semantic::SymbolKind;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::IsSupersetOf;
using ::testing::Not;

// An inventory's file map and a bound index written record by record, so that each case holds
// exactly the records it is about.
struct Playset {
  input::resolve::InputInventory inventory;
  check::runtime::RuntimeOverlapState state;

  // Contributors are appended in call order, not by precedence, so a case can list them out of
  // order and show that the builder sorts them.
  void file(const std::string& mod, const std::string& path, std::uint64_t precedence, bool merge_base = false) {
    input::resolve::InventoryContributor entry;
    entry.contributor = mod;
    entry.path = path;
    entry.precedence = precedence;
    // The base game is recognised by its reserved mod name, so cases need no separate flag for it.
    entry.is_base_game = mod == "__game__eu4";
    entry.is_merge_base = merge_base;
    entry.parse_ok = true;
    inventory.documents[path].push_back(std::move(entry));
  }

  // A scope of `kind` (File for a file's root) and its id.
  std::uint64_t scope(const std::string& mod, const std::string& path, ScopeKind kind, std::uint64_t line,
                      std::optional<std::uint64_t> parent = std::nullopt) {
    model::semantic::ScopeNode node;
    // A scope's id is its position in the list. The block ids in the expected texts come from
    // this: the first scope created in a case is 0, the next 1, and so on.
    node.id = state.index.scopes.size();
    node.kind = kind;
    node.parent = parent;
    node.mod_id = mod;
    node.path = path;
    node.line = line;
    node.column = 1;
    state.index.scopes.push_back(node);
    return node.id;
  }

  // A scripted effect recorded on `scope`, and its position.
  std::uint64_t effect(const std::string& mod, const std::string& path, const std::string& name, std::uint64_t line,
                       std::uint64_t column, std::uint64_t scope) {
    model::semantic::SymbolDefinition d;
    d.kind = SymbolKind::ScriptedEffect;
    d.name = name;
    d.id = "eu4::m::" + name;
    d.mod_id = mod;
    d.path = path;
    d.line = line;
    d.column = column;
    d.scope_id = scope;
    // Read before the push, so it is the index that the new definition is about to get.
    const std::uint64_t position = state.index.symbol_definitions.size();
    state.index.symbol_definitions.push_back(d);
    // Links the scope to the definition by position. The definition's own scope_id records the
    // same link from the other side, and the two have to agree.
    state.scope_definitions[scope].push_back(position);
    return position;
  }

  void resource(const std::string& mod, const std::string& path, const std::string& kind, const std::string& value,
                std::uint64_t line) {
    // The column is always 2, so two references on the same line differ by mod, path, kind or
    // value, never by column.
    state.index.resource_references.push_back({kind, value, mod, path, line, 2});
  }

  void scalar(const std::string& mod, const std::string& path, const std::string& key, const std::string& value,
              std::uint64_t line, std::uint64_t scope) {
    model::semantic::ScalarAssignment a;
    a.key = key;
    a.value = value;
    a.mod_id = mod;
    a.path = path;
    a.line = line;
    a.column = 3;
    a.scope_id = scope;
    state.index.scalar_assignments.push_back(a);
  }
};

// "kind from > to", then " [label] xcount" for reference edges.
std::vector<std::string> edge_texts(const SemanticGraphArtifact& graph) {
  std::vector<std::string> out;
  for (const auto& e : graph.edges) {
    std::string text = fmt::format("{} {} > {}", semantic_edge_kind_text(e.kind), e.from, e.to);
    if (e.label) text += fmt::format(" [{}]", *e.label);
    if (e.count) text += fmt::format(" x{}", *e.count);
    out.push_back(std::move(text));
  }
  return out;
}

// "id", " ref" when referenced, the five counts when one is not zero, the precedence.
std::vector<std::string> node_texts(const SemanticGraphArtifact& graph) {
  std::vector<std::string> out;
  for (const auto& n : graph.nodes) {
    std::string text = n.id;
    if (n.referenced) text += " ref";
    // The sum serves as a test for all five counts being zero. The printed order is resource,
    // scalar, symbol, key, alias, so "counts=0/1/0/0/0" means one scalar assignment.
    if (n.resource_reference_count + n.scalar_assignment_count + n.symbol_reference_count + n.key_usage_count +
            n.alias_usage_count >
        0)
      text += fmt::format(" counts={}/{}/{}/{}/{}", n.resource_reference_count, n.scalar_assignment_count,
                          n.symbol_reference_count, n.key_usage_count, n.alias_usage_count);
    // Tests whether a precedence is present, not whether it is above zero, so the base game prints
    // as " p0".
    if (n.precedence) text += fmt::format(" p{}", *n.precedence);
    out.push_back(std::move(text));
  }
  return out;
}

constexpr const char* kBase = "__game__eu4";
constexpr const char* kIdeas = "common/ideas/x.txt";
constexpr const char* kEffects = "common/scripted_effects/x.txt";

// Each case fills a new playset, builds one family's graph and compares the rendered texts. The
// edge list is compared in full and in order, while nodes are looked up one by one, so extra nodes
// go unnoticed unless a case names them as missing.
TEST(SemanticGraph, BuildByCase) {
  struct Case {
    std::string name;
    std::string family;
    std::function<void(Playset&)> setup;
    std::vector<std::string> edges;    // the whole list, in order; empty: not compared
    std::vector<std::string> nodes;    // each must be present
    std::vector<std::string> missing;  // node texts that must not be present
  };
  const std::vector<Case> cases = {
      {"a path an earlier family takes, and a prefix directory's own path, are not the family's",
       "events",
       [](Playset& p) {
         // This path lies below events/ but belongs to a family with the longer prefix
         // events/decisions, so the events family must not claim it.
         p.file("a", "events/decisions/d.txt", 1);
         // A path equal to the prefix names no file inside the directory, so it does not count as
         // a member.
         p.file("a", "events", 1);
         p.file("a", "events/e.txt", 1);
       },
       {"contains family:events > file:a:events/e.txt"},
       {"family:events ref", "file:a:events/e.txt ref p1"},
       {"file:a:events/decisions/d.txt ref p1", "file:a:events ref p1"}},
      {"three contributors of one path: overrides from each to the next; merge-base copies are nobody's",
       "common/ideas",
       [](Playset& p) {
         // Mod b appears twice: as a merge-base copy with precedence 0 and as a real contributor
         // with precedence 2. Just the second may produce a node, so its text ends in p2 and the
         // p0 variant must be absent.
         p.file("b", kIdeas, 0, true);
         p.file(kBase, kIdeas, 0);
         // Added before mod a although its precedence is higher. The chain must still run base
         // game, a, b, with each copy linked to the next and no edge from the base game straight
         // to b.
         p.file("b", kIdeas, 2);
         p.file("a", kIdeas, 1);
       },
       {"contains family:common/ideas > file:__game__eu4:common/ideas/x.txt",
        "contains family:common/ideas > file:a:common/ideas/x.txt",
        "contains family:common/ideas > file:b:common/ideas/x.txt",
        "overrides file:__game__eu4:common/ideas/x.txt > file:a:common/ideas/x.txt",
        "overrides file:a:common/ideas/x.txt > file:b:common/ideas/x.txt"},
       {"file:b:common/ideas/x.txt ref p2"},
       {"file:b:common/ideas/x.txt ref p0"}},
      {"an intra-family reference without a definition points at the family",
       "common/country_tags",
       [](Playset& p) {
         p.file("a", "common/country_tags/t.txt", 1);
         p.resource("a", "common/country_tags/t.txt", "first", "FRA", 3);
       },
       {"contains family:common/country_tags > file:a:common/country_tags/t.txt",
        "references_intra_family file:a:common/country_tags/t.txt > family:common/country_tags [first = FRA] x1"},
       {"file:a:common/country_tags/t.txt ref counts=1/0/0/0/0 p1"},
       {}},
      {"ten localisation references of one definition fold into one edge",
       "common/scripted_effects",
       [](Playset& p) {
         p.file("a", kEffects, 1);
         const auto root = p.scope("a", kEffects, ScopeKind::File, 1);
         p.effect("a", kEffects, "fx", 2, 1, root);
         for (std::uint64_t i = 0; i < 10; ++i)
           p.resource("a", kEffects, "localisation", fmt::format("key_{}", i), 3 + i);
         p.resource("a", kEffects, "gfx", "icon", 1);
       },
       {"contains family:common/scripted_effects > file:a:common/scripted_effects/x.txt",
        "contains file:a:common/scripted_effects/x.txt > definition:symbol:scripted_effect:a:common/scripted_effects/x.txt:2:fx",
        "references_external definition:symbol:scripted_effect:a:common/scripted_effects/x.txt:2:fx > "
        "external_target:Localisation:localisation [localisation = key_0] x10",
        "references_external file:a:common/scripted_effects/x.txt > external_target:AssetUi:asset_ui [gfx = icon] x1"},
       {"definition:symbol:scripted_effect:a:common/scripted_effects/x.txt:2:fx ref counts=10/0/0/0/0 p1",
        "external_target:Localisation:localisation ref", "external_target:AssetUi:asset_ui ref"},
       {}},
      {"a root-scope scalar counts on the file; a block's scalar marks it and its definition",
       "common/scripted_effects",
       [](Playset& p) {
         p.file("a", kEffects, 1);
         // The scopes get the ids 0 for the root, 1 for the effect body, 2 for the inner block and
         // 3 for the trigger, which are the numbers at the end of the block ids expected below.
         const auto root = p.scope("a", kEffects, ScopeKind::File, 1);
         const auto body = p.scope("a", kEffects, ScopeKind::EffectBody, 2, root);
         p.effect("a", kEffects, "fx", 2, 1, body);
         const auto inner = p.scope("a", kEffects, ScopeKind::Block, 3, body);
         p.effect("a", kEffects, "quiet", 10, 1, root);
         p.scope("a", kEffects, ScopeKind::Trigger, 11, root);
         // The scalar sits directly in the file's root scope, which has no block node here, so the
         // file takes the count.
         p.scalar("a", kEffects, "top", "1", 1, root);
         // The inner block, id 2, takes the count and is marked as referenced. The effect around
         // it is marked too but keeps zero counts, and the body between them, id 1, is not marked.
         p.scalar("a", kEffects, "x", "2", 3, inner);
       },
       {},
       {"file:a:common/scripted_effects/x.txt ref counts=0/1/0/0/0 p1",
        "block:a:common/scripted_effects/x.txt:2 ref counts=0/1/0/0/0 p1",
        "definition:symbol:scripted_effect:a:common/scripted_effects/x.txt:2:fx ref p1",
        "block:a:common/scripted_effects/x.txt:1 p1",
        "definition:symbol:scripted_effect:a:common/scripted_effects/x.txt:10:quiet p1",
        "block:a:common/scripted_effects/x.txt:3 p1"},
       {}},
      {"a block with no definition at or above its line hangs under its file",
       "common/scripted_effects",
       [](Playset& p) {
         p.file("a", kEffects, 1);
         const auto root = p.scope("a", kEffects, ScopeKind::File, 1);
         p.scope("a", kEffects, ScopeKind::Block, 2, root);
         // The inner call creates the body scope, id 2, on the same line as the effect, so that
         // block does hang under the definition.
         p.effect("a", kEffects, "late", 9, 1, p.scope("a", kEffects, ScopeKind::EffectBody, 9, root));
       },
       {"contains definition:symbol:scripted_effect:a:common/scripted_effects/x.txt:9:late > "
        "block:a:common/scripted_effects/x.txt:2",
        "contains family:common/scripted_effects > file:a:common/scripted_effects/x.txt",
        "contains file:a:common/scripted_effects/x.txt > block:a:common/scripted_effects/x.txt:1",
        "contains file:a:common/scripted_effects/x.txt > "
        "definition:symbol:scripted_effect:a:common/scripted_effects/x.txt:9:late"},
       {},
       {}},
  };
  for (const auto& c : cases) {
    Playset p;
    c.setup(p);
    const auto graph = build_semantic_graph(p.inventory, p.state, c.family);
    // Stops the whole test, not just this case, because the lines below read the graph.
    ASSERT_TRUE(graph) << c.name << ": " << graph.error();
    EXPECT_EQ(graph->family_id, c.family);
    EXPECT_EQ(graph->defaults, SemanticGraphDefaults{});
    // An empty list means that the case makes no claim about edges, not that the graph has none.
    if (!c.edges.empty()) EXPECT_THAT(edge_texts(*graph), ElementsAreArray(c.edges)) << c.name;
    const auto nodes = node_texts(*graph);
    for (const auto& node : c.nodes) EXPECT_THAT(nodes, Contains(node)) << c.name;
    for (const auto& node : c.missing) EXPECT_THAT(nodes, Not(Contains(node))) << c.name;
    // Checked for every case: the nodes come out in id order, however the records were added.
    EXPECT_TRUE(std::ranges::is_sorted(graph->nodes, {}, &SemanticGraphNode::id)) << c.name;
  }
}

TEST(SemanticGraph, DefinitionOverridesOrder) {
  Playset p;
  p.file(kBase, kIdeas, 0);
  p.file("a", kIdeas, 1);
  p.file("b", kIdeas, 1);
  // b's and a's copies share a precedence: line, then column, then id decide.
  p.resource("b", kIdeas, "idea_group_definition", "g", 5);
  p.resource("a", kIdeas, "idea_group_definition", "g", 9);
  p.resource(kBase, kIdeas, "idea_group_definition", "g", 20);
  p.resource("a", kIdeas, "idea_group_definition", "g", 5);
  const auto graph = build_semantic_graph(p.inventory, p.state, "common/ideas");
  ASSERT_TRUE(graph);
  const std::string d = "definition:resource:idea_group_definition:";
  std::vector<std::string> overrides;
  // Keeps the overrides between definitions and drops those between files, which begin with
  // "overrides file:" instead.
  for (const auto& text : edge_texts(*graph))
    if (text.starts_with("overrides " + d)) overrides.push_back(text);
  // Four definitions give three edges, each from one copy to the next. Mod a appears twice in the
  // chain, since each of its two copies takes its own place by line.
  EXPECT_THAT(overrides, ElementsAreArray({
                             "overrides " + d + "__game__eu4:common/ideas/x.txt:20:g > " + d + "a:common/ideas/x.txt:5:g",
                             "overrides " + d + "a:common/ideas/x.txt:5:g > " + d + "b:common/ideas/x.txt:5:g",
                             "overrides " + d + "b:common/ideas/x.txt:5:g > " + d + "a:common/ideas/x.txt:9:g",
                         }));
}

TEST(SemanticGraph, NoContributorsIsAnError) {
  Playset p;
  p.file("a", "common/ages/x.txt", 1, false);
  p.file("b", kIdeas, 0, true);  // a merge-base copy alone is no contributor
  const auto graph = build_semantic_graph(p.inventory, p.state, "common/ideas");
  ASSERT_FALSE(graph);
  EXPECT_EQ(graph.error(), "no contributors found for content family common/ideas");
}

TEST(SemanticGraph, ReferenceTablesAndExternalTargets) {
  // The kinds ending in _definition name the family that owns them. The plain idea_group and
  // localisation are uses rather than definitions and must give no family.
  const std::vector<std::pair<std::string, std::optional<std::string>>> kinds = {
      {"idea_group_definition", "common/ideas"},
      {"province_triggered_modifier_definition", "common/province_triggered_modifiers"},
      {"advisor_definition", "history/advisors"},
      {"idea_group", std::nullopt},
      {"localisation", std::nullopt},
  };
  for (const auto& [kind, family] : kinds) {
    const auto got = resource_kind_family(kind);
    // The result is copied into an optional string, so that a missing family and a present one can
    // be compared with the table in a single check.
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, family) << kind;
  }
  EXPECT_EQ(reference_kind_target("second").family, "common/country_tags");
  EXPECT_EQ(reference_kind_target("province_id").family, "history/provinces");
  EXPECT_EQ(reference_kind_target("unit_sprite_start").kind, ExternalTargetKind::AssetUi);
  EXPECT_EQ(reference_kind_target("province_name_literal").kind, ExternalTargetKind::Localisation);
  // A kind the table does not know is no error; it becomes an Unknown target.
  EXPECT_EQ(reference_kind_target("Area").kind, ExternalTargetKind::Unknown);

  SemanticNodeMap nodes;
  // The id is made of the kind and the name, so asking twice for the same target gives the same
  // id.
  EXPECT_EQ(ensure_external_target(nodes, ExternalTargetKind::Family, "common/cultures"),
            "external_target:Family:common/cultures");
  nodes.begin()->second.referenced = false;  // an existing node is left as it is
  EXPECT_EQ(ensure_external_target(nodes, ExternalTargetKind::Family, "common/cultures"),
            "external_target:Family:common/cultures");
  // Still one node, and the flag cleared above is still cleared, so the second call neither added
  // a node nor reset the existing one.
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_FALSE(nodes.begin()->second.referenced);
  EXPECT_EQ(nodes.begin()->second.target_kind, ExternalTargetKind::Family);

  SemanticEdgeMap edges;
  insert_semantic_edge(edges, {SemanticEdgeKind::ReferencesExternal, "a", "b", "l", 1, "l"});
  // Differs from the edge before it in the count alone, so it lands on the same key.
  insert_semantic_edge(edges, {SemanticEdgeKind::ReferencesExternal, "a", "b", "l", 7, "l"});
  insert_semantic_edge(edges, {SemanticEdgeKind::Contains, "z", "b", std::nullopt, std::nullopt, std::nullopt});
  ASSERT_EQ(edges.size(), 2u);
  // Containment comes first although its source "z" sorts after "a", so the kind leads the key and
  // the source follows.
  EXPECT_EQ(edges.begin()->second.kind, SemanticEdgeKind::Contains);
  // The later edge replaced the earlier one: the count is 7, not the sum of 8. Folding several
  // references into one count has to happen before the insert.
  EXPECT_EQ(std::next(edges.begin())->second.count, 7u);
}

// The real indexer over small files: idea groups of the base game and a mod, and an event file.
TEST(SemanticGraph, IndexedFiles) {
  testing::InventoryFixture fixture;
  // The base game and mod a both supply the ideas file, which gives the override, while mod b
  // supplies just an event file, so each family's graph is drawn from different mods.
  const auto inventory = fixture.build(
      testing::FixtureFiles{{"common/ideas/00_ideas.txt", "my_ideas = {\n\tstart = { prestige = 1 }\n}\n"}},
      {{"a", {{"common/ideas/00_ideas.txt", "my_ideas = {\n\tstart = { prestige = 2 }\n}\n"}}},
       {"b", {{"events/b.txt", "namespace = b\ncountry_event = {\n\tid = b.1\n\toption = { add_prestige = 1 }\n}\n"}}}});
  auto state = check::runtime::binding::bind_runtime(inventory);
  // Binding has to succeed before the state is read, since both graphs below are built from it.
  ASSERT_TRUE(state) << state.error();

  const auto ideas = build_semantic_graph(inventory, *state, "common/ideas");
  ASSERT_TRUE(ideas) << ideas.error();
  const auto nodes = node_texts(*ideas);
  const std::string group = "definition:resource:idea_group_definition:";
  // The group's key (my_ideas) is a key usage in the file's root scope; "start" is a block.
  EXPECT_THAT(nodes, IsSupersetOf({"file:__game__eu4:common/ideas/00_ideas.txt ref counts=0/0/0/1/0 p0",
                                   "file:a:common/ideas/00_ideas.txt ref counts=0/0/0/1/0 p1",
                                   "definition:resource:idea_group_definition:a:common/ideas/00_ideas.txt:1:my_ideas ref p1"}));
  EXPECT_THAT(edge_texts(*ideas),
              IsSupersetOf({"overrides " + group + "__game__eu4:common/ideas/00_ideas.txt:1:my_ideas > " + group +
                            "a:common/ideas/00_ideas.txt:1:my_ideas"}));

  const auto events = build_semantic_graph(inventory, *state, "events");
  ASSERT_TRUE(events) << events.error();
  bool event_definition = false;
  // The flag collects over all nodes, so one match is enough wherever it stands. The node's label
  // is the event's id from the script, b.1, not the word country_event.
  for (const auto& n : events->nodes)
    event_definition |= n.kind == SemanticNodeKind::Definition && n.label == "b.1" &&
                        n.definition_key == "symbol:event";
  EXPECT_TRUE(event_definition) << fmt::format("{}", fmt::join(node_texts(*events), "\n"));
}

// Each block hangs under the definition it sits in, not under the file's last one; and an
// event's own id is no evidence of a reference.
TEST(SemanticGraph, BlocksHangUnderTheirOwnDefinition) {
  std::string effects = "first_effect = {\n\tif = { limit = { always = yes } add_prestige = 1 }\n}\n";
  effects += std::string(166, '\n');
  effects += "second_effect = {\n\tif = { limit = { always = yes } add_prestige = 2 }\n}\n";
  testing::InventoryFixture fixture;
  const auto inventory = fixture.build(
      std::nullopt,
      {{"a",
        {{"common/scripted_effects/x.txt", effects},
         {"events/e.txt", "namespace = e\ncountry_event = {\n\tid = e.1\n\tis_triggered_only = yes\n}\n"}}}});
  auto state = check::runtime::binding::bind_runtime(inventory);
  ASSERT_TRUE(state) << state.error();
  const auto graph = build_semantic_graph(inventory, *state, "common/scripted_effects");
  ASSERT_TRUE(graph) << graph.error();
  std::map<std::string, const SemanticGraphNode*> by_id;
  // The pointers refer into the graph's own node list, so the graph must stay alive and unchanged
  // while the map is used.
  for (const auto& n : graph->nodes) by_id[n.id] = &n;
  std::size_t blocks = 0;
  for (const auto& e : graph->edges) {
    if (e.kind != SemanticEdgeKind::Contains || !by_id.contains(e.to)) continue;
    const SemanticGraphNode& child = *by_id.at(e.to);
    if (child.kind != SemanticNodeKind::SemanticBlock) continue;
    // Counted so that the test cannot pass by finding no blocks at all.
    ++blocks;
    ASSERT_TRUE(by_id.contains(e.from)) << e.from;
    const SemanticGraphNode& parent = *by_id.at(e.from);
    // A block's parent is its definition, or a block inside that definition.
    const std::string owner = *child.line < 100 ? "first_effect" : "second_effect";
    // Definition ids end in the effect's name, so the parent's id shows which effect it stands
    // for.
    EXPECT_THAT(parent.id, ::testing::HasSubstr(owner)) << child.id << " under " << parent.id;
  }
  // Each effect has at least an if block and a limit block, which makes four for the two.
  EXPECT_GE(blocks, 4u);

  const auto events = build_semantic_graph(inventory, *state, "events");
  ASSERT_TRUE(events) << events.error();
  for (const auto& n : events->nodes) {
    if (n.kind != SemanticNodeKind::Definition) continue;
    EXPECT_EQ(n.label, "e.1");
    // The counts are unsigned, so a sum of zero means that each of the three is zero. The line "id
    // = e.1" must not show up as a use of the event it names.
    EXPECT_EQ(n.symbol_reference_count + n.scalar_assignment_count + n.key_usage_count, 0u);
  }
  for (const auto& n : events->nodes) {
    if (n.kind == SemanticNodeKind::SemanticBlock && n.scope_kind == "event") {
      // The event's body holds two assignments, id and is_triggered_only. Counting the id as well
      // would give 2 here, and likewise for the key usages below.
      EXPECT_EQ(n.scalar_assignment_count, 1u) << "only is_triggered_only";
      EXPECT_EQ(n.key_usage_count, 1u);
    }
  }
}

}  // namespace
}  // namespace kelm::graph::semantic
