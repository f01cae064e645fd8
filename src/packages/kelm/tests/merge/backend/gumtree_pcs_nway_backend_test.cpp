// The tree backend's unit run over small units held in a verified AST store (merged and
// unresolved outcomes, the handler's second pass, base-game checks, contributor comments,
// dependency pair counts and the definition-module form), and over the real mods.

#include "kelm/merge/backend/gumtree_pcs_nway_backend.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../structured/tree_kernel/join_fixture.h"
#include "../structured/tree_kernel/refusing_transform.h"
#include "../structured/tree_kernel/scripted_handler.h"
#include "kelm/input/inventory/verified_ast_store.h"
#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/merge/review/modding_words.h"
#include "kelm/model/game_path/game_path.h"
#include "testing/files_below.h"
#include "testing/temp_dir.h"

namespace kelm::merge::backend {
namespace {

using game::eu4::script::ParsedScriptFile;
using planning::dag_join::UnitContributor;
using structured::tree_kernel::testing::kPlainPath;
using structured::tree_kernel::testing::ScriptedHandler;
namespace view = resolution::conflict_view;

// Builds a file in memory with the id, path and tree filled in and no source text. The path
// defaults to the plain test path; tests that depend on a content family pass another.
ParsedScriptFile parsed(std::string_view mod, std::string_view text, std::string_view path = kPlainPath) {
  ParsedScriptFile file;
  file.mod_id = std::string(mod);
  file.relative_path = std::string(path);
  file.ast = structured::tree_kernel::testing::script(text);
  return file;
}

// Holds everything a unit request needs. A test sets path, family, names and the like, calls add()
// for each copy in load order, then request(), and may still change the returned request before
// analyze(). Both add() and request() read the members as they are at that moment, so setting path
// after add() would leave contributors under the old one.
class TreeBackendTest : public ::testing::Test {
 protected:
  kelm::testing::TempDir dir;
  check::runtime::VerifiedAstStore store;
  planning::dag::ModDag mod_dag;
  planning::dag::ReplacePathPolicy replace_policy;
  game::eu4::content::ContentFamilyDescriptor family =
      game::eu4::content::ContentFamilyDescriptor::prefix("common/kelm_test", "common/kelm_test");
  project::ResolutionMap resolutions;
  ModVersions versions;
  ModNames names;
  project::EmitConfig emit;
  std::string path{kPlainPath};
  std::vector<UnitContributor> contributors;
  std::vector<project::DepOverride> ignored;
  GumtreePcsNwayBackend backend;

  // Registers one copy twice, as a parsed tree in the store and as a contributor with the same id
  // and path; the backend needs the two to agree. No file is written to the temporary folder, so
  // the store is the sole source of the text.
  void add(std::string id, std::uint64_t precedence, std::string_view text, bool is_base = false) {
    store.insert_loaded(std::make_shared<const ParsedScriptFile>(parsed(id, text, path)));
    UnitContributor c;
    c.file = {id, path, dir / id, true};
    c.mod_root = dir / id;
    c.precedence = precedence;
    c.is_base = is_base;
    contributors.push_back(std::move(c));
  }

  // Builds a request with no handler, transform or project file, so a test that needs one sets it
  // afterwards. The base requirement follows from the contributors: Required when one is marked as
  // the base, KnownAbsent otherwise. A test whose base arrives some other way must override it.
  BackendUnitRequest request() {
    const bool has_base = std::ranges::any_of(contributors, [](const UnitContributor& c) { return c.is_base; });
    return BackendUnitRequest{
        .unit_path = path,
        .input = FileUnitInput{contributors},
        .family = family,
        .mod_dag = {mod_dag, replace_policy, {}},
        .ignored_dependency_pairs = ignored,
        .resolutions = resolutions,
        .mod_versions = versions,
        .mod_names = names,
        .emit_options = emit,
        .ast_store = store,
        .transform = nullptr,
        .gui_scroll_merge = false,
        .provenance = false,
        .base_requirement = has_base ? structured::tree_kernel::VanillaBaseRequirement::Required
                                     : structured::tree_kernel::VanillaBaseRequirement::KnownAbsent,
        .base_hidden = false,
        .handler = nullptr,
        .project_path = std::nullopt,
    };
  }

  // Creates an empty project file and returns its path. Tests in which the handler should be asked
  // pass it along with the handler, since the backend leaves a handler unused when there is no
  // project path.
  std::filesystem::path project_file() {
    dir.write("kelm.toml", "");
    return dir / "kelm.toml";
  }
};

// Returns the merged outcome, or fails the test with the error's or conflict's own text and
// returns an empty one, so that the checks after it still run without a bad access. The reference
// points into the given result, which must live as long as it is used.
const BackendMerged& merged(const BackendUnitResult& result) {
  if (const auto* e = std::get_if<error::MergeError>(&result)) ADD_FAILURE() << e->display();
  if (const auto* u = std::get_if<BackendUnresolved>(&result)) ADD_FAILURE() << u->message;
  static const BackendMerged kNone;
  const auto* m = std::get_if<BackendMerged>(&result);
  return m == nullptr ? kNone : *m;
}

// The counterpart of merged() for units that should not merge: it fails softly and returns an
// empty outcome, so callers that index into its conflicts assert the size first.
const BackendUnresolved& unresolved(const BackendUnitResult& result) {
  static const BackendUnresolved kNone;
  const auto* u = std::get_if<BackendUnresolved>(&result);
  EXPECT_NE(u, nullptr);
  return u == nullptr ? kNone : *u;
}

TEST(MergeBackendAnswers, TreeBackendConstants) {
  const GumtreePcsNwayBackend backend;
  EXPECT_EQ(backend.info(), (MergeBackendInfo{"GumTree + PCS N-way", false, false}));
  EXPECT_EQ(backend.codes(), (MergeBackendCodes{1, 0}));
}

TEST(MergeBackendAnswers, AddStageCounts) {
  // Counts are added to rows already present. a/b becomes 1 + 2 + 1 = 4. a/c would be 4294967290 +
  // 10, past the largest 32-bit value, so it stops at 4294967295 instead of wrapping to 4. `B`
  // does not match `b`, and a pair without a row, such as q/r, adds none.
  std::vector<DependencyPairCount> rows = {{"a", "b", 1}, {"a", "c", 4294967290u}, {"x", "y", 0}};
  add_stage_counts(rows, {{"a", "b", 2}, {"a", "c", 10}, {"a", "B", 5}, {"q", "r", 3}, {"a", "b", 1}});
  EXPECT_EQ(rows, (std::vector<DependencyPairCount>{{"a", "b", 4}, {"a", "c", 4294967295u}, {"x", "y", 0}}));
}

// Each mod changes one key and repeats the base for the rest, so both changes are taken. c was
// changed by neither and therefore has no entry among the contributors. The output is laid out
// anew, which is why the one-line block b comes back over three lines.
TEST_F(TreeBackendTest, IndependentModsMerge) {
  add("vanilla", 0, "a = 1\nb = { x = 1 }\nc = 1", true);
  add("mod1", 10, "a = 2\nb = { x = 1 }\nc = 1");
  add("mod2", 20, "a = 1\nb = { x = 2 }\nc = 1");
  const auto result = backend.analyze(request());
  const BackendMerged& m = merged(result);
  EXPECT_EQ(m.text, "a = 2\nb = {\n\tx = 2\n}\nc = 1\n");
  EXPECT_EQ(m.contributors_by_key, (structured::tree_kernel::ContributorsByKey{{"a", {"mod1"}}, {"b", {"mod2"}}}));
  EXPECT_FALSE(m.semantic_noop);
  EXPECT_EQ(m.pruned, 0u);
  EXPECT_TRUE(m.stale_vanilla_targets.empty());
  EXPECT_EQ(m.evidence.size(), 2u);
}

// A merged modifier loses the digits past the third, which the game does not read, whether one
// mod's value is taken or two are summed; a project that turns the cut off keeps them all.
TEST_F(TreeBackendTest, MergedNumbersAndTheDecimalCut) {
  struct Case {
    const char* name;
    // Unset leaves the project's setting at its default, which cuts; the other two values state
    // the choice outright.
    std::optional<bool> cut;
    const char* mod2;
    const char* expected;
  };
  // A sum adds each mod's change to the base. With mod2 at -0.0125 the changes are -0.1075 and
  // -0.1125, so 0.1 becomes -0.12. With -0.005 they are -0.1075 and -0.105, giving -0.1125, which
  // the cut shortens to -0.112. Digits are dropped, not rounded: -0.0075 becomes -0.007.
  const std::vector<Case> cases = {
      {"a value one mod changed, cut by default", std::nullopt, "m = { global_tax_modifier = 0.1 }", "-0.007"},
      {"a sum of two changed values", std::nullopt, "m = { global_tax_modifier = -0.0125 }", "-0.12"},
      {"a sum cut by default", std::nullopt, "m = { global_tax_modifier = -0.005 }", "-0.112"},
      {"a value kept when the cut is off", false, "m = { global_tax_modifier = 0.1 }", "-0.0075"},
      {"a sum kept when the cut is off", false, "m = { global_tax_modifier = -0.005 }", "-0.1125"},
      {"the cut the project asks for", true, "m = { global_tax_modifier = 0.1 }", "-0.007"},
  };
  path = "common/event_modifiers/kelm_test.txt";
  family.merge_policies.scalar = game::eu4::content::ScalarMergePolicy::Sum;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // add() appends to the contributors and the same ids come back in each case, so both the list
    // and the store start empty again; otherwise a case would also merge the copies of the one
    // before.
    contributors.clear();
    store = check::runtime::VerifiedAstStore();
    emit.drop_unread_decimals = c.cut;
    add("vanilla", 0, "m = { global_tax_modifier = 0.1 }", true);
    add("mod1", 10, "m = { global_tax_modifier = -0.0075 }");
    add("mod2", 20, c.mod2);
    const auto result = backend.analyze(request());
    EXPECT_EQ(merged(result).text, fmt::format("m = {{\n\tglobal_tax_modifier = {}\n}}\n", c.expected));
    // A sum no mod wrote is listed for the report with its mods, their values and the result.
    const auto& values = merged(result).merged_values;
    // A mod2 that repeats the base's 0.1 has made no change, so mod1's value is taken as it is and
    // nothing was combined that would need a record.
    const bool summed = std::string_view(c.mod2) != "m = { global_tax_modifier = 0.1 }";
    ASSERT_EQ(values.size(), summed ? 1u : 0u);
    // The expected reason cuts mod2's value out of its script: 28 characters of `m = {
    // global_tax_modifier = ` come before it and two of ` }` after it, hence size - 30. The reason
    // gives the sum before the cut, so it says -0.1125 even in the case whose written text is
    // -0.112.
    if (!summed) continue;
    // The base game's value and each mod's own, the result and how it was reached.
    EXPECT_EQ(values[0].reason,
              fmt::format("combined the mods' changes to m/global_tax_modifier: base game 0.1; mod1 -0.0075; mod2 {} -> "
                          "{} (sum of the changes)",
                          std::string_view(c.mod2).substr(28, std::string_view(c.mod2).size() - 30),
                          std::string_view(c.mod2).find("-0.0125") != std::string_view::npos ? "-0.12" : "-0.1125"))
        << values[0].reason;
    ASSERT_EQ(values[0].leaf_conflicts.size(), 1u);
    EXPECT_EQ(values[0].leaf_conflicts[0].address_path, "m");
    EXPECT_EQ(values[0].leaf_conflicts[0].address_key, "global_tax_modifier");
    EXPECT_EQ(values[0].leaf_conflicts[0].contributors.size(), 2u);
  }
}

// The base event holds `NOT = { is_year = 1500 }` in one alternative of its trigger; a mod that
// writes the trigger anew with that condition at its top moves it, and one that also changes
// the year writes it. The writer's year stands in either load order, listed as kept over the move;
// two mods that change the year differently leave the last one's, listed with both years.
TEST_F(TreeBackendTest, AValueOneModChangedAndAnotherOnlyMoved) {
  const auto event = [](const char* trigger) {
    return fmt::format("country_event = {{\n\tid = test.1\n\ttrigger = {{ {} }}\n}}\n", trigger);
  };
  const std::string base =
      event("OR = { AND = { tag = FRA } AND = { NOT = { is_year = 1500 } primary_culture = english } }");
  const std::string moved = event("NOT = { is_year = 1500 } primary_culture = english");
  // The rewritten trigger also has an `is_year = 1453` outside the NOT block. It makes sure that
  // the year is matched by its place under NOT and not simply by its key.
  const auto changed = [&](const char* year) {
    return event(fmt::format("tag = ENG is_year = 1453 NOT = {{ is_year = {} }}", year).c_str());
  };
  struct Case {
    const char* name;
    std::string mod1;
    std::string mod2;
    const char* year;
    const char* listed;  // the record of the chosen year; null: none
  };
  // The records name the value by its place in the base event, trigger/OR/AND/NOT, although both
  // mods moved the condition to the top of the trigger. In the first two rows the mod that moved
  // it still has 1500, so its later or earlier load does not matter; in the third both differ from
  // 1500 and precedence decides.
  const std::vector<Case> cases = {
      {"the writer loaded first", changed("1460"), moved, "1460",
       "kept mod1's value for country_event:test.1/trigger/OR/AND/NOT/is_year: mod1 1460; mod2 1500 -> 1460; the "
       "other mods kept the base game's 1500 and only moved it"},
      {"the writer loaded last", moved, changed("1460"), "1460",
       "kept mod2's value for country_event:test.1/trigger/OR/AND/NOT/is_year: mod1 1500; mod2 1460 -> 1460; the "
       "other mods kept the base game's 1500 and only moved it"},
      {"both changed the year", changed("1460"), changed("1470"), "1470",
       "took mod2's value for country_event:test.1/trigger/OR/AND/NOT/is_year, which the mods changed differently: "
       "mod1 1460; mod2 1470 -> 1470 (the last mod's change)"},
  };
  path = "events/kelm_test.txt";
  // The family is looked up by path in the registry of the game's families, so the path has to be
  // set first. It supplies the merge rules for events, such as telling them apart by id.
  family = *game::eu4::content::families::eu4().family_for_path(*model::game_path::GamePath::parse(path));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    contributors.clear();
    store = check::runtime::VerifiedAstStore();
    add("vanilla", 0, base, true);
    add("mod1", 10, c.mod1);
    add("mod2", 20, c.mod2);
    const auto result = backend.analyze(request());
    const BackendMerged& m = merged(result);
    // The tabs are part of the check: is_year at three and the closing brace at two mean that NOT
    // lies directly in the trigger and holds nothing else. A condition left in the base's OR/AND
    // would be indented deeper and not match.
    EXPECT_NE(m.text.find(fmt::format("NOT = {{\n\t\t\tis_year = {}\n\t\t}}", c.year)), std::string::npos) << m.text;
    std::vector<std::string> reasons;
    for (const auto& record : m.merged_values) reasons.push_back(record.reason);
    EXPECT_EQ(reasons, c.listed ? std::vector<std::string>{c.listed} : std::vector<std::string>{});
  }
}

TEST_F(TreeBackendTest, BaseGameChecks) {
  struct Case {
    const char* name;
    bool with_base;
    bool overridden;
    bool base_hidden;
    const char* mod;
    bool noop;
  };
  // A no-op is judged on the parsed trees, so a comment in the mod's copy does not make it a
  // change. Without a base there is nothing to be equal to, and the answer is false even for the
  // same text.
  const std::vector<Case> cases = {
      {"a mod copy equal to the base game is a no-op", true, false, false, "a = 1\nb = { x = 1 }", true},
      {"comments do not count", true, false, false, "# note\na = 1\nb = { x = 1 }", true},
      {"a real change is none", true, false, false, "a = 2\nb = { x = 1 }", false},
      {"without a base-game copy nothing is compared", false, false, false, "a = 1\nb = { x = 1 }", false},
      {"a file overridden in the store is not compared", true, true, false, "a = 1\nb = { x = 1 }", false},
      {"a hidden base game keeps what equals it", true, false, true, "a = 1\nb = { x = 1 }", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    contributors.clear();
    store = check::runtime::VerifiedAstStore();
    if (c.with_base) add("vanilla", 0, "a = 1\nb = { x = 1 }", true);
    add("mod1", 10, c.mod);
    // The override holds the same tree that add() has just loaded, so nothing but its being an
    // override can turn the result from a no-op into a change.
    if (c.overridden) store.insert_override(parsed("mod1", c.mod), std::string(c.mod), {});
    auto r = request();
    r.base_hidden = c.base_hidden;
    const auto result = backend.analyze(r);
    const BackendMerged& m = merged(result);
    EXPECT_EQ(m.semantic_noop, c.noop);
    EXPECT_EQ(m.pruned, 0u);
    // The text is produced in full for a no-op too; the flag alone tells the caller that the unit
    // equals the base game.
    EXPECT_NE(m.text.find("b = {"), std::string::npos) << m.text;
  }
}

// One mod edits the cases of a decision's `if` chain and another writes one of its cases in its
// place: the cases' edits go into the replacement, the chain goes, and the report says so.
TEST_F(TreeBackendTest, AChainOneModEditedAndAnotherReplacedIsListed) {
  path = "decisions/kelm_test.txt";
  const auto game_path = model::game_path::GamePath::parse(path);
  ASSERT_TRUE(game_path);
  family = *game::eu4::content::families::eu4().family_for_path(*game_path);
  // Wraps the conditions in a decision's allow block, followed by one condition that no mod
  // changes, so the chain is not the block's sole content.
  const auto decision = [](std::string_view conditions) {
    return "country_decisions = { d = { allow = { " + std::string(conditions) + " is_at_war = no } } }";
  };
  add("vanilla", 0, decision("if = { limit = { h = yes } OR = { tag = A h = yes } } else = { OR = { tag = A } }"),
      true);
  add("mod1", 10,
      decision("if = { limit = { h = yes } OR = { tag = A tag = C h = yes } } else = { OR = { tag = A tag = C } }"));
  // mod2 writes the `else` case's OR in place of the chain. mod1 had added `tag = C` to that OR in
  // both branches, so the addition has a block to go to once the chain is gone.
  add("mod2", 20, decision("OR = { tag = A }"));
  const auto result = backend.analyze(request());
  const BackendMerged& m = merged(result);
  EXPECT_EQ(m.text.find("if = {"), std::string::npos) << m.text;
  EXPECT_NE(m.text.find("tag = C"), std::string::npos) << m.text;
  // One record covers the chain as a whole, although mod1 edited both of its branches. It is
  // addressed by the block that held the chain and the key `if`.
  ASSERT_EQ(m.merged_values.size(), 1u);
  ASSERT_EQ(m.merged_values[0].leaf_conflicts.size(), 1u);
  EXPECT_EQ(m.merged_values[0].leaf_conflicts[0].address_path, "country_decisions/d/allow");
  EXPECT_EQ(m.merged_values[0].leaf_conflicts[0].address_key, "if");
  EXPECT_TRUE(m.merged_values[0].reason.starts_with("removed the `if` chain at country_decisions/d/allow, which mod1 "
                                                   "edited, as mod2 did"))
      << m.merged_values[0].reason;
  // Each mod's change of the block, against the base game's chain.
  for (const char* shown : {"[base game if = { limit = { h = yes } OR = { tag = A h = yes } } else = { OR = { tag = A...; ",
                            "mod1 adds `if/OR/tag = C`, `else/OR/tag = C`; ", "mod2 adds `OR/tag = A` and drops "})
    EXPECT_NE(m.merged_values[0].reason.find(shown), std::string::npos) << shown << "\n" << m.merged_values[0].reason;
}

// Two mods rewrite an event option's `if`/`else` chain differently: the conflict names both mods
// and tells their versions apart by the lines each changed against the base game's chain, in
// script words (as the review writes it).
TEST_F(TreeBackendTest, ChainConflictsShowEachVersion) {
  struct Case {
    const char* name;
    const char* mod1;
    const char* mod2;
    std::vector<const char*> shown;
  };
  const char* const chain = "if = { limit = { tag = ENG } add_prestige = 5 } else = { add_prestige = 1 }";
  // Each version is described by the lines it adds and drops against the base chain, with a path
  // from the branch: `if/add_prestige = 10` for a value inside the `if`. The untouched `else` is
  // not mentioned. In the last case mod2 leaves a bare `add_prestige = 1`, which counts as
  // removing the branch.
  const std::vector<Case> cases = {
      {"both change the `if` branch's value", "if = { limit = { tag = ENG } add_prestige = 10 } else = { add_prestige = 1 }",
       "if = { limit = { tag = ENG } add_prestige = 20 } else = { add_prestige = 1 }",
       {"[base game if = { limit = { tag = ENG } add_prestige = 5 } else = { add_prestige = 1 }; ",
        "mod1 adds `if/add_prestige = 10` and drops `if/add_prestige = 5`; ",
        "mod2 adds `if/add_prestige = 20` and drops `if/add_prestige = 5`; the playset loads mod2's]"}},
      {"both rewrite the `if` branch", "if = { limit = { tag = ENG } add_stability = 1 } else = { add_prestige = 1 }",
       "if = { limit = { tag = ENG } add_legitimacy = 1 } else = { add_prestige = 1 }",
       {"2 mods rewrote the same `if` branch differently [base game if = { limit = { tag = ENG } add_prestige = 5 }",
        "mod1 adds `if/add_stability = 1` and drops `if/add_prestige = 5`; ",
        "mod2 adds `if/add_legitimacy = 1` and drops `if/add_prestige = 5`; "}},
      {"one rewrites the chain, the other removes it",
       "if = { limit = { tag = ENG } add_prestige = 10 add_stability = 1 } else = { add_prestige = 1 }",
       "add_prestige = 1",
       {"one mod removes the `if` branch here while another mod rewrites it [base game if = {",
        "mod1 adds `if/add_prestige = 10`, `if/add_stability = 1` and drops `if/add_prestige = 5`; mod2 removes it; "}},
  };
  const auto event = [](std::string_view option) {
    return "namespace = e\ncountry_event = { id = e.1 option = { name = e.1.a " + std::string(option) + " } }";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    contributors.clear();
    store = check::runtime::VerifiedAstStore();
    path = "events/kelm_test.txt";
    family = *game::eu4::content::families::eu4().family_for_path(*model::game_path::GamePath::parse(path));
    add("vanilla", 0, event(chain), true);
    add("mod1", 10, event(c.mod1));
    add("mod2", 20, event(c.mod2));
    // The check is on the message after modding_words has put it into script words, so it covers
    // the backend's wording and that translation together.
    const std::string text = review::modding_words(unresolved(backend.analyze(request())).message);
    for (const char* part : c.shown) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    // Terms of the merge engine that must not reach a reader of the report; one of them left over
    // means that a phrase went through untranslated.
    for (const char* engine : {"revision", "control-flow", "clausewitz", "class ", "(not shown)", "has none"})
      EXPECT_EQ(text.find(engine), std::string::npos) << engine << "\n" << text;
  }
}

// A conflict costs only the definition it lies in: the file's other definitions merge, and the
// conflicting one is written as the playset loads it (the last mod's), listed with that mod.
TEST_F(TreeBackendTest, AConflictCostsOnlyItsDefinition) {
  struct Case {
    const char* name;
    const char* path;
    const char* base;
    const char* mod1;
    const char* mod2;
    std::vector<const char*> kept;      // in the written unit
    std::vector<const char*> dropped;   // not in it
    std::vector<model::merge::ConflictFallback> fallbacks;
  };
  // In the first row both mods change `a` in e.1, so the event is taken from mod2 with a = 2, and
  // mod1's `else` goes with the rest of its version. e.100 from mod1 and b = 5 from mod2 still
  // merge. In the second row mod1 alone changed s1, yet its `else` has no `if`, so s1 comes from
  // mod2, whose copy still has the base's x = 0.
  const std::vector<Case> cases = {
      {"one event of an event file", "events/kelm_test.txt",
       "namespace = e\ncountry_event = { id = e.1 immediate = { a = 0 } }\ncountry_event = { id = e.2 b = 0 }",
       "namespace = e\ncountry_event = { id = e.1 immediate = { a = 1 else = { y = 1 } } }\n"
       "country_event = { id = e.2 b = 0 }\ncountry_event = { id = e.100 c = 1 }",
       "namespace = e\ncountry_event = { id = e.1 immediate = { a = 2 } }\ncountry_event = { id = e.2 b = 5 }",
       {"id = e.100", "b = 5", "a = 2"}, {"y = 1"}, {{"country_event:e.1", "mod2"}}},
      {"a mission series whose conditions leave an `else` without its `if`", "missions/kelm_test.txt",
       "s1 = { m1 = { effect = { x = 0 } } }\ns2 = { m2 = { effect = { z = 0 } } }",
       "s1 = { m1 = { effect = { x = 1 else = { y = 1 } } } }\ns2 = { m2 = { effect = { z = 0 } } }\n"
       "s3 = { m3 = { effect = { w = 1 } } }",
       "s1 = { m1 = { effect = { x = 0 } } }\ns2 = { m2 = { effect = { z = 2 } } }",
       {"s3 = {", "z = 2", "x = 0"}, {"y = 1"}, {{"s1", "mod2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    contributors.clear();
    store = check::runtime::VerifiedAstStore();
    path = c.path;
    const auto game_path = model::game_path::GamePath::parse(path);
    ASSERT_TRUE(game_path);
    family = *game::eu4::content::families::eu4().family_for_path(*game_path);
    add("vanilla", 0, c.base, true);
    add("mod1", 10, c.mod1);
    add("mod2", 20, c.mod2);
    const auto result = backend.analyze(request());
    const BackendUnresolved& u = unresolved(result);
    // The unit still counts as unresolved when a fallback exists: the conflicts are reported, and
    // the fallback carries a text that can be written anyway. It is optional, so it is asserted
    // before being read.
    ASSERT_TRUE(u.fallback.has_value()) << u.message;
    for (const char* text : c.kept) EXPECT_NE(u.fallback->text.find(text), std::string::npos) << text << "\n" << u.fallback->text;
    for (const char* text : c.dropped) EXPECT_EQ(u.fallback->text.find(text), std::string::npos) << text << "\n" << u.fallback->text;
    // The list names each replaced definition, an event by its id and a mission series by its key,
    // with the mod whose version was written.
    EXPECT_EQ(u.fallbacks, c.fallbacks);
  }
}

// One mod deletes an event whose option holds two `if` blocks, another keeps the event and drops
// the `if` blocks: the event is written as the mod that kept it has it, without an empty chain,
// and the first mod's own `if` chain in another event of the file stands.
TEST_F(TreeBackendTest, AnEventOneModDeletedAndAnotherStrippedOfItsIfs) {
  path = "events/kelm_test.txt";
  const auto game_path = model::game_path::GamePath::parse(path);
  ASSERT_TRUE(game_path);
  family = *game::eu4::content::families::eu4().family_for_path(*game_path);
  // The word `stability` occurs in both `if` blocks, in their limits and in an effect, and nowhere
  // else in the inputs. Its absence from the merged text thus shows that both blocks are gone.
  const std::string meteor_ifs =
      "country_event = { id = 5060 title = M option = { name = K "
      "if = { limit = { NOT = { stability = -2 } } add_adm_power = -100 } "
      "if = { limit = { stability = -2 } add_stability = -1 } } }\n";
  const std::string meteor_bare = "country_event = { id = 5060 title = M option = { name = K } }\n";
  const std::string mine = "country_event = { id = 6428 title = T option = { name = O add_years_of_income = 1 } }\n";
  const std::string mine_chain =
      "country_event = { id = 6428 title = T option = { name = O "
      "if = { limit = { tier = 2 } add_years_of_income = 1.5 } "
      "else_if = { limit = { tier = 3 } add_years_of_income = 2 } "
      "else = { add_years_of_income = 1 } } }\n";
  add("vanilla", 0, meteor_ifs + mine, true);
  // mod1's file has no event 5060 at all, which is its deletion of it. mod2 keeps that event
  // without the `if` blocks and leaves event 6428 as the base has it, so mod1's chain there meets
  // no competing change.
  add("mod1", 10, mine_chain);
  add("mod2", 20, meteor_bare + mine);
  const auto result = backend.analyze(request());
  const BackendMerged& m = merged(result);
  EXPECT_NE(m.text.find("id = 5060"), std::string::npos) << m.text;
  EXPECT_EQ(m.text.find("stability"), std::string::npos) << m.text;
  // Checks each part of mod1's chain, since clearing away the emptied `if` blocks of event 5060
  // must not touch the branches of another event.
  for (const char* kept : {"else_if = {", "tier = 3", "else = {", "add_years_of_income = 2"})
    EXPECT_NE(m.text.find(kept), std::string::npos) << kept << "\n" << m.text;
}

TEST_F(TreeBackendTest, ContributorComments) {
  add("vanilla", 0, "a = 1\nb = 1\nc = 1", true);
  add("mod1", 10, "a = 2\nb = 1\nc = 1");
  add("mod2", 20, "a = 1\nb = 1\nc = 2");
  // A display name with control characters. Each of them is written as one space, so the two of
  // the line break become two spaces and the last leaves one at the end. A raw line break would
  // end the `#` comment and turn the rest of the name into script.
  names = {{"mod1", "Evil\r\nName\x07"}};
  auto r = request();
  EXPECT_EQ(merged(backend.analyze(r)).text, "a = 2\nb = 1\nc = 2\n") << "no comments without provenance";
  r.provenance = true;
  // b has no comment because no mod changed it. mod2 has no entry among the names, so its id is
  // written instead.
  EXPECT_EQ(merged(backend.analyze(r)).text, "# kelm: a from Evil  Name \na = 2\nb = 1\n# kelm: c from mod2\nc = 2\n");
}

TEST_F(TreeBackendTest, DependencyPairCounts) {
  add("vanilla", 0, "a = 1\nb = { x = 1 }\nc = { y = 1 z = 1 }\nd = 1", true);
  add("mod1", 10, "a = 1\nc = { y = 1 z = 1 }");
  add("mod2", 20, "a = 2\nb = { x = 1 }\nc = { z = 1 }\nd = 1");
  // The pair is asked for in both directions and counted separately for each. The third pair names
  // a mod that has no copy in this unit, and it yields no row, not a row of zero.
  ignored = {{"mod1", "mod2", std::nullopt}, {"mod2", "mod1", std::nullopt}, {"mod1", "absent", std::nullopt}};
  const auto result = backend.analyze(request());
  const BackendMerged& m = merged(result);
  // mod1 deleted d; b, which mod2's copy (the one the game loads) keeps, is no deletion of mod1's.
  // mod2 deleted only an assignment inside c.
  EXPECT_EQ(m.dependency_pair_counts, (std::vector<DependencyPairCount>{{"mod1", "mod2", 1}, {"mod2", "mod1", 1}}));
}

// Two separate keys, both changed by both mods in the tests that use it, give two conflicts in a
// known order: a, then b.
constexpr std::string_view kClashBase = "a = 1\nb = 1";

TEST_F(TreeBackendTest, UnresolvedWithoutAHandlerOrProjectFile) {
  add("vanilla", 0, kClashBase, true);
  add("mod1", 10, "a = 2\nb = 2");
  add("mod2", 20, "a = 3\nb = 3");
  names = {{"mod2", "Second Mod"}};
  versions = {{"mod1", "1.2"}};
  ScriptedHandler handler(2, {view::PreferCandidate{0, std::nullopt}});
  // A handler without a project path has to behave just like no handler, so both rounds run the
  // same checks. The empty list of views after the loop shows that the handler was never asked.
  for (const bool with_handler : {false, true}) {
    SCOPED_TRACE(with_handler);
    auto r = request();
    if (with_handler) r.handler = &handler;  // but no project file
    const auto result = backend.analyze(r);
    const BackendUnresolved& u = unresolved(result);
    // The message starts with the number of conflicts and then lists them by key, separated by
    // semicolons.
    EXPECT_TRUE(u.message.starts_with("structural merge has 2 unresolved conflict(s): a: ")) << u.message;
    EXPECT_NE(u.message.find("; b: "), std::string::npos) << u.message;
    ASSERT_EQ(u.conflicts.size(), 2u);
    EXPECT_EQ(u.conflicts[0].key, "a");
    ASSERT_EQ(u.conflicts[0].candidates.size(), 2u);
    // Candidates come in load order, so the first is mod1 with its listed version. mod2 has no
    // version entry and is shown as `unknown`.
    EXPECT_EQ(u.conflicts[0].candidates[0].mod_version, "1.2");
    EXPECT_EQ(u.conflicts[0].candidates[1].mod_version, "unknown");
    ASSERT_EQ(u.candidate_views.size(), 2u);
    EXPECT_FALSE(u.all_deferred_by_rules);
  }
  EXPECT_TRUE(handler.views.empty());
}

TEST_F(TreeBackendTest, HandlerPasses) {
  add("vanilla", 0, kClashBase, true);
  add("mod1", 10, "a = 2\nb = 2");
  add("mod2", 20, "a = 3\nb = 3");
  struct Case {
    const char* name;
    // Answers are used in the order of the conflicts, and an index selects a candidate in load
    // order. In the first case index 0 for a takes mod1's 2 and index 1 for b takes mod2's 3.
    std::deque<view::ConflictResolution> answers;
    std::size_t left;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"every conflict decided: one second pass merges", {view::PreferCandidate{0, {}}, view::PreferCandidate{1, {}}}, 0,
       "a = 2\nb = 3\n"},
      {"one deferred: it stays without being asked again", {view::PreferCandidate{1, {}}, view::Defer{}}, 1, ""},
      {"nothing decided: no second pass", {view::Defer{}, view::Defer{}}, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new handler for each case, because it gathers the views it was shown and the count below
    // is for one run.
    ScriptedHandler handler(2, c.answers);
    auto r = request();
    r.handler = &handler;
    r.project_path = project_file();
    const auto result = backend.analyze(r);
    // With two conflicts, two views mean that the second pass did not ask again. The decided
    // conflict is settled there, and the deferred one is carried over as unresolved.
    EXPECT_EQ(handler.views.size(), 2u) << "each conflict is put to the handler once";
    if (c.left == 0) {
      EXPECT_EQ(merged(result).text, c.text);
    } else {
      EXPECT_EQ(unresolved(result).conflicts.size(), c.left);
    }
  }
  // The decisions apply within one analysis. Were they written into the shared resolutions, the
  // first case's answers would settle the conflicts of the later cases before their handlers were
  // asked.
  EXPECT_TRUE(resolutions.by_conflict_id.empty()) << "the run's resolutions are never changed";
}

TEST_F(TreeBackendTest, AFailureAfterAConflictedJoinIsReportedWithTheConflicts) {
  add("vanilla", 0, "a = { x = 1 }\nb = { y = 1 }", true);
  add("mod1", 10, "a = { x = 2 }\nb = { y = 1 }");
  add("mod2", 20, "a = { x = 3 }\nb = { y = 1 }");
  add("mod3", 30, "a = { x = 1 }\nb = { y = 1 }\nrefuse = yes");  // builds on both
  // Makes mod3 depend on the two mods that clash over a/x, so their versions have to be joined
  // before mod3 is applied. This order puts the conflict ahead of the failure.
  mod_dag.dependencies["mod3"] = {"mod1", "mod2"};
  auto r = request();
  r.transform = std::make_shared<structured::tree_kernel::testing::RefusingTransform>();
  const auto result = backend.analyze(r);
  // The outcome is the conflict and not an error, even though the run stopped. The reason for
  // stopping is added after the conflicts, so neither hides the other.
  const BackendUnresolved& u = unresolved(result);
  // The conflict is named by its whole address in the file.
  EXPECT_TRUE(u.message.starts_with("structural merge has 1 unresolved conflict(s): a/x: ")) << u.message;
  EXPECT_NE(u.message.find("; merge stopped early: "), std::string::npos) << u.message;
  EXPECT_NE(u.message.find("refused by the transform"), std::string::npos) << u.message;
}

TEST_F(TreeBackendTest, AnAbortEndsTheRun) {
  add("vanilla", 0, kClashBase, true);
  add("mod1", 10, "a = 2\nb = 2");
  add("mod2", 20, "a = 3\nb = 3");
  // One answer is enough for two conflicts, since an abort ends the run at the first. The result
  // is an error of the kind Cancelled, which a caller can tell from a unit that merely stayed
  // unresolved.
  ScriptedHandler handler(2, {view::Abort{}});
  auto r = request();
  r.handler = &handler;
  r.project_path = project_file();
  const auto result = backend.analyze(r);
  const auto* e = std::get_if<error::MergeError>(&result);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind, error::MergeError::Kind::Cancelled);
}

TEST_F(TreeBackendTest, Failures) {
  struct Case {
    const char* name;
    bool base_in_store;
    structured::tree_kernel::VanillaBaseRequirement requirement;
    std::string message_start;
  };
  using enum structured::tree_kernel::VanillaBaseRequirement;
  const std::vector<Case> cases = {
      {"the base-game copy cannot be loaded", false, Required,
       "failed to load verified vanilla AST for stale target detection: "},
      {"the lineage fails", true, KnownAbsent,
       "semantic DAG merge failed: known-absent vanilla base unexpectedly has a parsed file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    contributors.clear();
    store = check::runtime::VerifiedAstStore();
    add("vanilla", 0, "a = 1", true);
    add("mod1", 10, "a = 2");
    // Replaces the store with one that has mod1 alone, while the contributors still list the base
    // game. As add() writes no file either, the base can be found neither in the store nor on
    // disk.
    if (!c.base_in_store) {
      store = check::runtime::VerifiedAstStore();
      store.insert_loaded(std::make_shared<const ParsedScriptFile>(parsed("mod1", "a = 2")));
    }
    auto r = request();
    // Overrides what request() derived. In the second case this claims that there is no base game
    // although one is loaded, and the contradiction must be reported, not ignored.
    r.base_requirement = c.requirement;
    const auto result = backend.analyze(r);
    const auto* e = std::get_if<error::MergeError>(&result);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, error::MergeError::Kind::Validation);
    EXPECT_TRUE(e->message.starts_with(c.message_start)) << e->message;
    // Both failures name the unit they belong to, so that a run over many files can tell where an
    // error came from.
    EXPECT_EQ(e->subject->text, kPlainPath);
  }
}

// A definition module brings its own graph, parsed copies and base, so neither add() nor the store
// is used. Each mod changes one of the two blocks, and the result must match what a file unit
// would give: both changes, each credited to its mod.
TEST_F(TreeBackendTest, DefinitionModuleUnit) {
  planning::dag_join::PathInputs module;
  module.dag = planning::dag::PathDag{};
  module.dag.path = std::string(kPlainPath);
  for (const auto& [id, precedence, text] :
       {std::tuple{"mod1", 10u, "a = { x = 2 }\nb = { y = 1 }"}, std::tuple{"mod2", 20u, "a = { x = 1 }\nb = { y = 2 }"}}) {
    // The graph keeps a mod in three places: the ordered list, the set for lookups and the
    // precedence table. All of them are filled from the same id so that they agree.
    module.dag.nodes.push_back(id);
    module.dag.node_set.insert(id);
    module.dag.precedence[id] = precedence;
    module.contributors.emplace(id, parsed(id, text));
  }
  module.vanilla = parsed("vanilla", "a = { x = 1 }\nb = { y = 1 }");
  auto r = request();
  // The input refers to the module by address, so the module has to stay alive until analyze() has
  // returned.
  r.input = DefinitionModuleUnitInput{&module};
  // The contributor list is empty here, so request() has derived KnownAbsent. The module does
  // carry a base, and the requirement has to say so.
  r.base_requirement = structured::tree_kernel::VanillaBaseRequirement::Required;
  const auto result = backend.analyze(r);
  const BackendMerged& m = merged(result);
  EXPECT_EQ(m.text, "a = {\n\tx = 2\n}\nb = {\n\ty = 2\n}\n");
  EXPECT_EQ(m.contributors_by_key, (structured::tree_kernel::ContributorsByKey{{"a", {"mod1"}}, {"b", {"mod2"}}}));
  EXPECT_FALSE(m.semantic_noop);
}

// The real mods under $KELM_REALDATA (skipped when unset): every base-game file that a mod of
// the realistic playset also has runs as a per-path unit of the base game and the mods that have
// it, without a handler; a file three mods change names them as candidates when it does not
// merge; a mod's verbatim copy of the base game is a no-op.

namespace fs = std::filesystem;

// The folder names under the data root, in load order. sources_of() keeps this order, and RealUnit
// turns positions into precedences, so moving a name changes which mod wins.
const std::vector<std::string> kRealisticMods = {"vanillaplus", "national-ideas-revised", "grotaclas-bugfixes",
                                                 "missions-expanded-vu"};

// Returns nothing when the variable is unset, which the tests turn into a skip. The folder itself
// is not checked here.
std::optional<fs::path> realdata() {
  const char* data = std::getenv("KELM_REALDATA");
  if (data == nullptr) return std::nullopt;
  return fs::path(data);
}

// A path that does not parse or that no family claims gets a stand-by family instead of a null
// pointer. That family is static because the function returns a reference to it.
const game::eu4::content::ContentFamilyDescriptor& family_of(const std::string& relative) {
  static const auto kUnclaimed = game::eu4::content::ContentFamilyDescriptor::prefix("other", "common");
  const auto path = model::game_path::GamePath::parse(relative);
  const auto* family = path ? game::eu4::content::families::eu4().family_for_path(*path) : nullptr;
  return family == nullptr ? kUnclaimed : *family;
}

// One unit: the base game first, then each mod that has the file, in playset order.
class RealUnit {
 public:
  // Reads and parses each copy from disk. The position in `sources` is the precedence, and
  // position 0 is marked as the base game, so the caller must put the base first.
  RealUnit(const std::string& relative, const std::vector<std::pair<std::string, fs::path>>& sources)
      : relative_(relative) {
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const auto& [id, dir] = sources[i];
      store_.insert_loaded(std::make_shared<const ParsedScriptFile>(game::eu4::script::parse_script_file(id, dir, relative)));
      UnitContributor c;
      c.file = {id, relative, dir / relative, true};
      c.mod_root = dir;
      c.precedence = i;
      c.is_base = i == 0;
      contributors_.push_back(std::move(c));
    }
  }

  // The shared inputs are empty constants created on first use, which C++ makes safe when several
  // threads arrive at once. Fields not named in the request, the handler among them, keep their
  // defaults.
  BackendUnitResult analyze() const {
    static const planning::dag::ModDag mod_dag;
    static const planning::dag::ReplacePathPolicy replace_policy;
    static const project::ResolutionMap resolutions;
    static const ModVersions versions;
    static const ModNames names;
    static const project::EmitConfig emit;
    const BackendUnitRequest request{
        .unit_path = relative_,
        .input = FileUnitInput{contributors_},
        .family = family_of(relative_),
        .mod_dag = {mod_dag, replace_policy, {}},
        .ignored_dependency_pairs = {},
        .resolutions = resolutions,
        .mod_versions = versions,
        .mod_names = names,
        .emit_options = emit,
        .ast_store = store_,
    };
    return GumtreePcsNwayBackend().analyze(request);
  }

 private:
  std::string relative_;
  check::runtime::VerifiedAstStore store_;
  std::vector<UnitContributor> contributors_;
};

// The base game is listed without looking for the file, so callers pass paths that it has. Mods
// without the file are left out, and the precedences of the remaining ones close up.
std::vector<std::pair<std::string, fs::path>> sources_of(const fs::path& root, const std::string& relative) {
  std::vector<std::pair<std::string, fs::path>> out{{"vanilla", root / "eu4-vanilla-1.36"}};
  for (const std::string& mod : kRealisticMods)
    if (fs::is_regular_file(root / mod / relative)) out.emplace_back(mod, root / mod);
  return out;
}

TEST(TreeBackendRealInputs, EveryUnitOfTheRealisticPlaysetMergesOrIsUnresolved) {
  const auto root = realdata();
  if (!root) GTEST_SKIP() << "KELM_REALDATA is not set";
  const fs::path game = *root / "eu4-vanilla-1.36";
  // A set, because several mods may have the same file: each path then becomes one unit, and the
  // sorted order keeps the failure report the same from run to run.
  std::set<std::string> paths;
  for (const std::string& mod : kRealisticMods)
    for (const std::string& relative : kelm::testing::files_below(*root / mod, {".txt", ".gui", ".gfx"}))
      if (fs::is_regular_file(game / relative)) paths.insert(relative);
  const std::vector<std::string> units(paths.begin(), paths.end());
  // Guards against a data folder that is set but incomplete: with few or no units the loop below
  // would pass without having tested much.
  ASSERT_GT(units.size(), 100u);

  // One slot for each unit, sized before the parallel loop. Each task writes its own slot alone,
  // so no lock is needed and the messages stay in path order.
  std::vector<std::string> failures(units.size());
  tbb::parallel_for(std::size_t{0}, units.size(), [&](std::size_t i) {
    const BackendUnitResult result = RealUnit(units[i], sources_of(*root, units[i])).analyze();
    // An unresolved conflict is an acceptable outcome for real mods; just an error counts as a
    // failure.
    if (const auto* e = std::get_if<error::MergeError>(&result)) failures[i] = e->display();
  });
  std::vector<std::string> failed;
  for (const std::string& f : failures)
    if (!f.empty()) failed.push_back(f);
  EXPECT_TRUE(failed.empty()) << failed.size() << " of " << units.size() << " failed:\n"
                              << fmt::format("{}", fmt::join(failed, "\n"));
}

TEST(TreeBackendRealInputs, AFileOfThreeModsMergesOrNamesThemAsCandidates) {
  const auto root = realdata();
  if (!root) GTEST_SKIP() << "KELM_REALDATA is not set";
  const std::string relative = "decisions/TurkishNation.txt";
  const auto sources = sources_of(*root, relative);
  // The base game and three of the four mods. A different count means that the data has changed
  // and the checks below would no longer cover a join of three mods.
  ASSERT_EQ(sources.size(), 4u);
  const BackendUnitResult result = RealUnit(relative, sources).analyze();
  ASSERT_FALSE(std::holds_alternative<error::MergeError>(result)) << std::get<error::MergeError>(result).display();
  if (const auto* unresolved = std::get_if<BackendUnresolved>(&result)) {
    // Gathered over all conflicts together, since a single conflict may involve just two of the
    // mods. The loop that checks them starts at 1 to skip the base game, which need not be a
    // candidate.
    std::set<std::string> candidates;
    for (const auto& conflict : unresolved->conflicts)
      for (const auto& candidate : conflict.candidates) candidates.insert(candidate.mod_id);
    for (std::size_t i = 1; i < sources.size(); ++i) EXPECT_TRUE(candidates.contains(sources[i].first)) << sources[i].first;
  } else {
    EXPECT_FALSE(std::get<BackendMerged>(result).text.empty());
  }
}

TEST(TreeBackendRealInputs, AVerbatimCopyOfTheBaseGameIsANoOp) {
  const auto root = realdata();
  if (!root) GTEST_SKIP() << "KELM_REALDATA is not set";
  const fs::path game = *root / "eu4-vanilla-1.36";
  for (const std::string relative : {"decisions/TurkishNation.txt", "common/ideas/00_country_ideas.txt"}) {
    SCOPED_TRACE(relative);
    // Both sources read the same folder under different ids, so the trees are equal by
    // construction and any change reported would come from the merge itself.
    const BackendUnitResult result = RealUnit(relative, {{"vanilla", game}, {"copy", game}}).analyze();
    const auto* merged = std::get_if<BackendMerged>(&result);
    ASSERT_NE(merged, nullptr);
    EXPECT_TRUE(merged->semantic_noop);
    // No key is credited to the copy, because a contributor is named for what it changed and not
    // for what it contains.
    EXPECT_TRUE(merged->contributors_by_key.empty());
  }
}

}  // namespace
}  // namespace kelm::merge::backend
