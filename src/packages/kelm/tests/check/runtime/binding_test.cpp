/*
 * Checks how bind_runtime turns an inventory of a base game and mods into a RuntimeOverlapState,
 * and how statement_at finds a statement by position. The binding tests write small script files
 * through an InventoryFixture, build an inventory, bind it and query the state for statuses,
 * precedence, winners and relations. The failure test alters the built inventory before binding,
 * so its order of build, damage and bind matters. Winners and reference lookups answer with
 * indexes into the state's definitions list.
 */
#include "kelm/check/runtime/binding/bind_runtime.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "check/inventory_fixture.h"
#include "kelm/check/runtime/binding/statement_at.h"
#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"

namespace kelm::check::runtime::binding {
namespace {

using testing::FixtureFiles;
using testing::FixtureMod;
using testing::InventoryFixture;

// Two contributors that both use this constant collide on one path, so the later file replaces the
// earlier. Cases that need both copies loaded give one of them another file name in the same
// folder.
constexpr const char* kEffects = "common/scripted_effects/e.txt";
constexpr const char* kTriggers = "common/scripted_triggers/t.txt";

// "contributor:name=status" for every definition with a status, sorted.
std::vector<std::string> statuses(const RuntimeOverlapState& state) {
  std::vector<std::string> out;
  // Status 0 means unclassified and is left out, so an empty result says that no definition of the
  // state was given a status.
  for (const auto& d : state.definitions)
    if (const auto status = state.status_of(d.id); status != 0)
      out.push_back(fmt::format("{}:{}={}", d.contributor, d.name, status));
  // Sorting frees the expected lists from the order of state.definitions. The order is by byte, so
  // __game__eu4 comes before a: '_' is 0x5F and 'a' is 0x61.
  std::sort(out.begin(), out.end());
  return out;
}

// Across the cases 1 marks a copy equal to the loaded base definition, 2 a member of an overlap
// that can be merged, and 3 a member of one that cannot. Statuses are per definition: with one
// differing mod, the base game and b get 2 while a, whose body equals the base game's, gets 1.
TEST(RuntimeBinding, OverlapStatusesByGroup) {
  struct Case {
    std::string name;
    std::optional<FixtureFiles> base;
    std::vector<FixtureMod> mods;
    std::vector<std::string> expected;
  };
  // The first case spreads the mod's body over three lines and still expects status 1, so equality
  // ignores layout. In the last, n.1 is written in both mods and gets 2 on each side, while n.2
  // has a single definition and no status.
  const std::vector<Case> cases = {
      {"a mod's copy of the base game's effect", FixtureFiles{{kEffects, "fx = { add_prestige = 1 }"}},
       {{"a", {{"common/scripted_effects/other.txt", "fx = {\n  add_prestige = 1\n}"}}}},
       {"a:fx=1"}},
      {"two mods changing a trigger: not mergeable", std::nullopt,
       {{"a", {{"common/scripted_triggers/a.txt", "tr = { always = yes }"}}},
        {"b", {{"common/scripted_triggers/b.txt", "tr = { always = no }"}}}},
       {"a:tr=3", "b:tr=3"}},
      {"two mods changing an effect: mergeable", std::nullopt,
       {{"a", {{"common/scripted_effects/a.txt", "fx = { add_prestige = 1 }"}}},
        {"b", {{"common/scripted_effects/b.txt", "fx = { add_prestige = 2 }"}}}},
       {"a:fx=2", "b:fx=2"}},
      // The later mod's file at the same path replaces the earlier one: one copy is loaded.
      {"two mods' files at one path", std::nullopt,
       {{"a", {{kTriggers, "tr = { always = yes }"}}}, {"b", {{kTriggers, "tr = { always = no }"}}}},
       {}},
      {"one differing mod and the base game", FixtureFiles{{kEffects, "fx = { add_prestige = 1 }"}},
       {{"a", {{"common/scripted_effects/a.txt", "fx = { add_prestige = 1 }"}}},
        {"b", {{"common/scripted_effects/b.txt", "fx = { add_prestige = 3 }"}}}},
       {"__game__eu4:fx=2", "a:fx=1", "b:fx=2"}},
      // A file at the base file's path replaces it: the base game's copy is loaded from nowhere.
      {"a mod's equal copy in the file that replaces the base game's", FixtureFiles{{kEffects, "fx = { add_prestige = 1 }"}},
       {{"a", {{kEffects, "fx = { add_prestige = 1 }"}}}},
       {}},
      {"equal and differing copies in files that replace the base game's",
       FixtureFiles{{kEffects, "fx = { add_prestige = 1 }"}},
       {{"a", {{kEffects, "fx = { add_prestige = 1 }"}}}, {"b", {{kEffects, "fx = { add_prestige = 3 }"}}}},
       {}},
      // A mod's replace_path hides the folder of every contributor before it, as a merged mod's
      // descriptor hides the base game's: the hidden copies neither overshadow nor make a copy
      // redundant.
      {"a replace_path hiding the base game's folder", FixtureFiles{{kTriggers, "tr = { always = yes }"}},
       {{"merged", {{"common/scripted_triggers/zzz_merged.txt", "tr = { always = no }"}}, {}, {}, {},
         {"common/scripted_triggers"}}},
       {}},
      {"a replace_path hiding an equal base copy", FixtureFiles{{kEffects, "fx = { add_prestige = 1 }"}},
       {{"merged", {{"common/scripted_effects/zzz_merged.txt", "fx = { add_prestige = 1 }"}}, {}, {}, {},
         {"common/scripted_effects"}}},
       {}},
      {"a replace_path hiding an earlier mod's folder", std::nullopt,
       {{"a", {{kTriggers, "tr = { always = yes }"}}},
        {"merged", {{"common/scripted_triggers/zzz_merged.txt", "tr = { always = no }"}}, {}, {}, {},
         {"common/scripted_triggers"}}},
       {}},
      {"a replace_path hides only what loads before it", std::nullopt,
       {{"merged", {{"common/scripted_triggers/zzz_merged.txt", "tr = { always = no }"}}, {}, {}, {},
         {"common/scripted_triggers"}},
        {"b", {{kTriggers, "tr = { always = yes }"}}}},
       {"b:tr=3", "merged:tr=3"}},
      {"an effect outside the mergeable locations", std::nullopt,
       {{"a", {{kEffects, "fx = { add_prestige = 1 }"}}}, {"b", {{"common/scripted_effects_x/e.txt", ""}}},
        {"c", {{kTriggers, "fx = { always = yes }"}}}},
       {}},
      {"events are grouped by id", std::nullopt,
       {{"a", {{"events/a.txt", "namespace = n\ncountry_event = { id = n.1 }\ncountry_event = { id = n.2 }"}}},
        {"b", {{"events/b.txt", "namespace = n\ncountry_event = { id = n.1 is_triggered_only = yes }"}}}},
       {"a:n.1=2", "b:n.1=2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InventoryFixture fixture;
    const auto inventory = fixture.build(c.base, c.mods);
    auto state = bind_runtime(inventory);
    // The state may be read only after this check, as dereferencing a failed result is undefined.
    ASSERT_TRUE(state.has_value()) << state.error();
    EXPECT_THAT(statuses(*state), ::testing::ElementsAreArray(c.expected));
  }
}

// The positions 5, 1 and none become the dense precedences 1, 0 and 2: a mod without a position
// comes last. Both effects files share a path, so late's file also replaces early's, yet early's
// definitions stay in the state with their precedence.
TEST(RuntimeBinding, PrecedenceWinnersAndRelations) {
  InventoryFixture fixture;
  const auto inventory = fixture.build(
      std::nullopt,
      {{"late", {{kEffects, "fx = { add_prestige = 1 }\nfx = { add_prestige = 2 }"}}, 5, {"early-name", "elsewhere"}},
       {"early", {{kEffects, "fx = { add_prestige = 3 }\ndec_user = { }"}}, 1, {"late"}, "early-name"},
       {"unplaced", {{"decisions/d.txt", "country_decisions = { dec = { } }"}}, std::nullopt, {}}});
  auto state = bind_runtime(inventory);
  ASSERT_TRUE(state.has_value()) << state.error();

  EXPECT_FALSE(state->base_contributor.has_value());
  std::map<std::string, std::uint64_t> precedence;
  for (const auto& d : state->definitions) precedence[d.contributor] = d.precedence;
  EXPECT_EQ(precedence, (std::map<std::string, std::uint64_t>{{"early", 0}, {"late", 1}, {"unplaced", 2}}));

  // Same contributor, same precedence: the later definition wins.
  const auto winner = state->winners.at({SymbolKind::ScriptedEffect, "fx"});
  EXPECT_EQ(state->definitions[winner].contributor, "late");
  EXPECT_EQ(state->definitions[winner].line, 2u);

  // Relations run from the mod that declares a dependency to its target. late lists early-name,
  // which is early's descriptor name, and early lists late, which is a mod id. No value means no
  // relation, as with elsewhere, which late lists but which is no contributor here; None is the
  // answer for a contributor paired with itself.
  EXPECT_EQ(state->contributor_relation("late", "early"), ContributorRelation::DescriptorName);
  EXPECT_EQ(state->contributor_relation("early", "late"), ContributorRelation::ModId);
  EXPECT_EQ(state->contributor_relation("late", "elsewhere"), std::nullopt);
  EXPECT_EQ(state->contributor_relation("unplaced", "early"), std::nullopt);
  EXPECT_EQ(state->contributor_relation("early", "early"), ContributorRelation::None);
  EXPECT_EQ(contributor_relation_name(ContributorRelation::DescriptorName), "descriptor_name");

  model::semantic::SymbolReference reference;
  reference.kind = SymbolKind::ScriptedEffect;
  reference.name = "fx";
  reference.module = "scripted_effects";
  EXPECT_EQ(state->reference_winner(reference), winner);
  // unplaced does define a decision called dec, yet a reference of this kind has no winner.
  reference.kind = SymbolKind::Decision;
  reference.name = "dec";
  EXPECT_EQ(state->reference_winner(reference), std::nullopt);

  // Every definition stands in its file's root scope, and that scope reports the largest.
  const auto& first = state->index.symbol_definitions[0];
  // Scopes are indexed by their id. A definition whose scope has no parent already stands in the
  // root, hence value_or.
  const auto root = state->index.scopes[first.scope_id].parent.value_or(first.scope_id);
  EXPECT_TRUE(max_recorded_value(*state, root).has_value());
}

// a's position 3 becomes precedence 1 because the base game takes 0. a's relation to the base game
// is None rather than no value, so callers must tell the two apart.
TEST(RuntimeBinding, BaseGameComesFirstAndIsNeverADependencyTarget) {
  InventoryFixture fixture;
  const auto inventory =
      fixture.build(FixtureFiles{{kEffects, "fx = { add_prestige = 1 }"}}, {{"a", {{kEffects, "fy = { }"}}, 3}});
  auto state = bind_runtime(inventory);
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_EQ(state->base_contributor, "__game__eu4");
  EXPECT_EQ(state->definitions[0].contributor, "__game__eu4");
  EXPECT_EQ(state->definitions[0].precedence, 0u);
  EXPECT_EQ(state->definitions[1].precedence, 1u);
  EXPECT_EQ(state->contributor_relation("a", "__game__eu4"), ContributorRelation::None);
  EXPECT_TRUE(state->definitions[0].mergeable);
}

// The base game's file is replaced at its path: what only it defines is defined nowhere.
TEST(RuntimeBinding, AReplacedFileAnswersNoCall) {
  InventoryFixture fixture;
  const auto inventory =
      fixture.build(FixtureFiles{{kEffects, "fx = { add_prestige = 1 }"}}, {{"a", {{kEffects, "fy = { }"}}, 3}});
  auto state = bind_runtime(inventory);
  ASSERT_TRUE(state.has_value()) << state.error();
  // A replaced definition is kept with loaded false instead of being removed, so it still takes up
  // an index: fx is 0 and fy is 1.
  EXPECT_FALSE(state->definitions[0].loaded);
  EXPECT_TRUE(state->definitions[1].loaded);
  EXPECT_FALSE(state->winners.contains({SymbolKind::ScriptedEffect, "fx"}));
  model::semantic::SymbolReference reference;
  reference.kind = SymbolKind::ScriptedEffect;
  reference.name = "fx";
  reference.module = "scripted_effects";
  EXPECT_EQ(state->reference_winner(reference), std::nullopt);
  reference.name = "fy";
  EXPECT_EQ(state->reference_winner(reference), 1u);
}

TEST(RuntimeBinding, FailsWithTheFirstProblemInKeyOrder) {
  struct Case {
    std::string name;
    std::function<void(input::resolve::InputInventory&, const std::filesystem::path&)> damage;
    // Compared as a prefix, since a message may go on with paths that differ from run to run.
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a needed file without contributor record and without tree",
       [](auto& inventory, const auto&) {
         // Both sources go, the contributor records and the stored trees, so that neither can
         // supply the file.
         inventory.documents.clear();
         inventory.semantic_snapshot_inputs = VerifiedAstStore();
       },
       "missing runtime AST contributor a::common/scripted_effects/e.txt"},
      {"one contributor key naming two files",
       [](auto& inventory, const auto& root) {
         // The copy keeps mod and path, so its key is the same, and differs in root alone; that
         // makes one key name two files.
         auto copy = inventory.documents.at(kEffects).front();
         copy.root = root / "elsewhere";
         inventory.documents.at(kEffects).push_back(copy);
       },
       "runtime contributors a::common/scripted_effects/e.txt name two files: "},
      {"a definition in a file that is not script",
       [](auto& inventory, const auto&) {
         // The definition and a contributor record both move to the .yml path, so the record is
         // found and the failure comes from the file type.
         auto& index = inventory.mod_snapshots[0]->semantic_index;
         index.symbol_definitions[0].path = "common/scripted_effects/e.yml";
         auto entry = inventory.documents.at(kEffects).front();
         entry.path = "common/scripted_effects/e.yml";
         inventory.documents["common/scripted_effects/e.yml"] = {entry};
       },
       "runtime definition a::common/scripted_effects/e.yml is not a Clausewitz script"},
      {"a position the tree does not hold",
       [](auto& inventory, const auto&) { inventory.mod_snapshots[0]->semantic_index.symbol_definitions[0].line = 40; },
       "runtime definition position is absent from verified AST for a common/scripted_effects/e.txt:40:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InventoryFixture fixture;
    auto inventory = fixture.build(std::nullopt, {{"a", {{kEffects, "fx = { }"}}}});
    c.damage(inventory, fixture.root());
    auto state = bind_runtime(inventory);
    ASSERT_FALSE(state.has_value());
    EXPECT_THAT(state.error(), ::testing::StartsWith(c.expected));
  }
}

TEST(StatementAt, FindsTheInnermostStatementAtAPosition) {
  const auto file = game::eu4::script::parse_cache::parse_clausewitz_for_path(
      "events/e.txt", "# note\nouter = {\n  inner = { x = 1 }\n}\nbare\n");
  // A reference into file, which must outlive it and the pointers that statement_at returns.
  const auto& statements = file.first.statements;
  struct Case {
    std::uint64_t line, column;
    std::string expected;  // key, "item" or "none"
  };
  const std::vector<Case> cases = {{2, 1, "outer"}, {3, 3, "inner"}, {3, 13, "x"}, {3, 11, "inner"},
                                   {2, 9, "outer"}, {5, 1, "item"},  {1, 1, "none"}, {9, 1, "none"}};
  for (const auto& c : cases) {
    const auto* statement = statement_at(statements, c.line, c.column);
    const std::string found =
        statement == nullptr ? "none" : (statement->is_assignment() ? std::string(statement->key()) : "item");
    EXPECT_EQ(found, c.expected) << c.line << ":" << c.column;
  }
}

}  // namespace
}  // namespace kelm::check::runtime::binding
