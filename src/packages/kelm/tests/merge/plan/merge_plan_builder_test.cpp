/*
 * Checks how a merge plan is made from an inventory of game files, from the strategy chosen for
 * one path up to whole plans written as JSON. The helpers contributor() and inventory() build the
 * input in load order, so the last contributor in a file's list is the one expected to win. Tests
 * of single files hand such a list to classify_plan_entry together with an AST store, while
 * grouping tests run build_merge_plan, or build_merge_plan_with_rules when they bring their own
 * loading rules. entry_for and module_of then pick the entry to inspect out of the result. The
 * family table is the real one, so a change of its policies can move the expectations here.
 */
#include "kelm/merge/plan/merge_plan_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <limits>
#include <string>
#include <vector>

#include "kelm/game/eu4/content/engine_load_rules.h"
#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/merge/plan/plan_entries.h"
#include "testing/build_paths.h"

namespace kelm::merge::plan {
namespace {

using game::eu4::content::DefinitionOutputMode;
using input::resolve::InputInventory;
using input::resolve::InventoryContributor;
using model::game_path::GamePath;
using model::game_path::GamePathBuf;
using model::merge::MergeModuleTarget;
using model::merge::MergePlanEntry;
using model::merge::MergePlanResult;
using model::merge::MergePlanStrategy;
using S = MergePlanStrategy;

// Top of the precedence range; the boost test starts just below it to show that a raise stops here
// instead of wrapping round to a small number.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// "base" is the base game (precedence 0), any other name a mod; parse status clean unless
// `parse_ok` says otherwise.
InventoryContributor contributor(std::string mod, std::string path, std::uint64_t precedence = 1,
                                 std::optional<bool> parse_ok = true) {
  InventoryContributor c;
  c.is_base_game = mod == "base";
  // The id differs from the short test name, so expected ids and messages say __game__eu4 while
  // the root directory is still /mods/base.
  c.contributor = c.is_base_game ? "__game__eu4" : mod;
  c.root = "/mods/" + mod;
  c.path = std::move(path);
  // The precedence argument is ignored for the base game, which stays at 0 and so below a mod made
  // with the default of 1.
  c.precedence = c.is_base_game ? 0 : precedence;
  c.parse_ok = parse_ok;
  return c;
}

// One game path with the contributors that ship it. The base game takes up a position too:
// {"base", "m"} gives base precedence 0 and m precedence 2, not 1.
struct FileSpec {
  std::string path;
  std::vector<std::string> mods;  // in load order; a mod's precedence is its position + 1
};

// Builds the playset that the planner reads. Without a version, grouping falls back to the
// families; with the version of the embedded engine rules, it follows their databases. The replace
// paths all belong to one extra mod, "replacer", which ships no file, so a directory can be
// replaced without changing any contributor list.
InputInventory inventory(const std::vector<FileSpec>& files, std::optional<std::string> version = std::nullopt,
                         const std::vector<std::string>& replace_paths = {}) {
  InputInventory inv;
  inv.playset.name = "test (active)";
  inv.game_version = std::move(version);
  input::resolve::ResolvedMod mod;
  mod.steam_id_text = "replacer";
  mod.descriptor.emplace();
  // The parse result is dereferenced unchecked, so a directory passed in must be a valid game
  // path.
  for (const auto& dir : replace_paths) mod.descriptor->replace_path.push_back(*GamePathBuf::parse(dir));
  inv.mods.push_back(std::move(mod));
  for (const auto& file : files) {
    // Indexing creates the list on first use, so two specs with the same path would append to one
    // list, and the second would start counting precedence from its own position 0 again.
    auto& list = inv.documents[file.path];
    for (std::size_t i = 0; i < file.mods.size(); ++i) list.push_back(contributor(file.mods[i], file.path, i + 1));
  }
  return inv;
}

// Searches by an entry's output path, which for a module is its first output and not one of its
// inputs. Returns null when nothing matches, so callers assert before they dereference. The
// pointer reaches into plan.paths and is good only while that plan lives unchanged.
const MergePlanEntry* entry_for(const MergePlanResult& plan, std::string_view output) {
  for (const auto& entry : plan.paths) {
    if (entry.output_path().as_str() == output) return &entry;
  }
  return nullptr;
}

// Null means that the entry targets a single file, so the result serves both as the test for a
// module and as the access to it.
const MergeModuleTarget* module_of(const MergePlanEntry& entry) {
  return std::get_if<MergeModuleTarget>(&entry.target.value);
}

// The module paths the tests rely on, checked against the real family table.
TEST(MergePlanFamilies, FixturePathsHaveTheirAssumedPolicies) {
  // When this test fails together with later ones, look at the family table first: the module
  // expectations below rest on these two policies. The pointer checks are ASSERTs because the next
  // lines dereference them.
  const auto& families = game::eu4::content::families::eu4();
  const auto* ideas = families.family_for_path(*GamePath::parse("common/ideas/a.txt"));
  ASSERT_NE(ideas, nullptr);
  ASSERT_NE(ideas->definition_module(), nullptr);
  EXPECT_EQ(ideas->definition_module()->output_mode, DefinitionOutputMode::ReplaceNamespace);
  EXPECT_TRUE(qualifies_for_structural_merge(*GamePath::parse("common/ideas/a.txt"), ideas));
  const auto* governments = families.family_for_path(*GamePath::parse("common/governments/a.txt"));
  ASSERT_NE(governments, nullptr);
  ASSERT_NE(governments->definition_module(), nullptr);
  EXPECT_EQ(governments->definition_module()->output_mode, DefinitionOutputMode::ReplaceNamespace);
}

TEST(ClassifyPlanEntry, StrategyOfSingleFiles) {
  // binary_note also covers the other direction: where it is false, the entry must carry no note
  // at all.
  struct Case {
    std::string path;
    std::size_t contributors;
    S strategy;
    bool binary_note;
  };
  // The rows work as contrasts. The same .tga is an overlay with a note for two contributors but a
  // plain copy without one for a single contributor. A .yml file is merged as localisation only
  // below a localisation directory, in any letter case; common/localisation.yml merely has that
  // word as its file name and is overlaid. A file without an extension, music/song, counts as
  // binary, while readme.txt does not.
  const std::vector<Case> cases = {
      {"gfx/flags/ABC.tga", 2, S::LastWriterOverlay, true},
      {"gfx/flags/ABC.tga", 1, S::CopyThrough, false},
      {"common/ideas/a.txt", 2, S::StructuralMerge, false},
      {"localisation/english/a_l_english.yml", 2, S::LocalisationMerge, false},
      {"common/localisation/a_l_english.yml", 2, S::LocalisationMerge, false},
      {"LOCALISATION/a_l_english.YML", 2, S::LocalisationMerge, false},
      {"a_l_english.yml", 2, S::LastWriterOverlay, false},
      {"common/localisation.yml", 2, S::LastWriterOverlay, false},
      {"readme.txt", 2, S::LastWriterOverlay, false},
      {"music/song", 2, S::LastWriterOverlay, true},
  };
  // Left empty on purpose of the ideas row: with clean parse statuses, a structural merge is
  // chosen without any loaded AST. Defines are stricter, as a later test shows.
  const check::runtime::VerifiedAstStore store;
  for (const auto& c : cases) {
    std::vector<InventoryContributor> list;
    // Two contributors become m0 with precedence 1 and m1 with precedence 2, so m1 at the back of
    // the list must win.
    for (std::size_t i = 0; i < c.contributors; ++i) list.push_back(contributor("m" + std::to_string(i), c.path, i + 1));
    const GamePath path = *GamePath::parse(c.path);
    const auto* family = game::eu4::content::families::eu4().family_for_path(path);
    const MergePlanEntry entry = classify_plan_entry(path, list, family, store);
    EXPECT_EQ(entry.strategy, c.strategy) << c.path;
    EXPECT_EQ(!entry.notes.empty(), c.binary_note) << c.path;
    if (c.binary_note) EXPECT_EQ(entry.notes[0], "binary overlap resolved by last-writer-overlay");
    ASSERT_TRUE(entry.winner) << c.path;
    EXPECT_EQ(entry.winner->mod_id, list.back().contributor);
  }
}

TEST(ClassifyPlanEntry, InvalidContributorsBlockTheStructuralMerge) {
  const GamePath path = *GamePath::parse("common/ideas/a.txt");
  const auto* family = game::eu4::content::families::eu4().family_for_path(path);
  const check::runtime::VerifiedAstStore store;
  // parse_ok has three states, and the note words them differently: false for the base game gives
  // "base game parse issues", an unset status for a mod gives "missing cached parse status", and
  // false for a mod gives "cached parse issues". One bad contributor of any kind is enough to
  // block a merge; three are used to see the wording of each.
  const std::vector<InventoryContributor> list = {contributor("base", std::string(path.as_str()), 0, false),
                                                  contributor("a", std::string(path.as_str()), 1, std::nullopt),
                                                  contributor("b", std::string(path.as_str()), 2, false)};
  const MergePlanEntry entry = classify_plan_entry(path, list, family, store);
  EXPECT_EQ(entry.strategy, S::ManualConflict);
  EXPECT_FALSE(entry.winner);
  // The reasons are joined into a single note in list order, so a reader of the plan finds all
  // blocked contributors in one place.
  ASSERT_EQ(entry.notes.size(), 1u);
  EXPECT_NE(entry.notes[0].find("common/ideas/a.txt"), std::string::npos) << entry.notes[0];
  EXPECT_NE(entry.notes[0].find("structural merge blocked by invalid contributors: base game parse issues in "
                                "__game__eu4, missing cached parse status for a, cached parse issues in b"),
            std::string::npos)
      << entry.notes[0];
}

// A mod file that cannot be read says where, and that the modder mends it: no setting of the
// merge lifts that hold.
TEST(ClassifyPlanEntry, AnUnreadableModFileNamesItsLine) {
  const std::string path_text = "history/provinces/988 - Huron.txt";
  const GamePath path = *GamePath::parse(path_text);
  check::runtime::VerifiedAstStore store;
  game::eu4::script::ParsedScriptFile file;
  file.mod_id = "b";
  file.relative_path = path_text;
  file.ast.path = path_text;
  file.parse_issues = {model::semantic::parse_issue_at("b", path_text, 3, 1, "could not parse statement start token")};
  store.insert_loaded(std::make_shared<const game::eu4::script::ParsedScriptFile>(std::move(file)));
  const std::vector<InventoryContributor> list = {contributor("base", path_text, 0, true),
                                                  contributor("b", path_text, 1, false)};
  const auto* family = game::eu4::content::families::eu4().family_for_path(path);
  const MergePlanEntry entry = classify_plan_entry(path, list, family, store);
  ASSERT_EQ(entry.notes.size(), 1u);
  EXPECT_NE(entry.notes[0].find("b's file cannot be read at line 3, column 1 (could not parse statement start token) "
                                "and no repair of it can be trusted: mend that line in b and merge again"),
            std::string::npos)
      << entry.notes[0];
}

TEST(ClassifyPlanEntry, DefinesNeedNormalizableLeaves) {
  const std::string path_text = "common/defines/00_defines.lua";
  const GamePath path = *GamePath::parse(path_text);
  const auto* family = game::eu4::content::families::eu4().family_for_path(path);
  check::runtime::VerifiedAstStore store;
  // Parses real script text and keeps the AST, the first half of the parser's result. Mod id and
  // path must match a contributor's, since the classification looks up its file in this store.
  auto insert = [&](const std::string& mod, std::string_view text) {
    game::eu4::script::ParsedScriptFile file;
    file.mod_id = mod;
    file.relative_path = path_text;
    file.ast = game::eu4::script::parser::parse_clausewitz_content(path_text, text).first;
    file.source = text;
    store.insert_loaded(std::make_shared<const game::eu4::script::ParsedScriptFile>(std::move(file)));
  };
  insert("a", "NDefines = { NGame = { START = 1 } }\n");
  // START is assigned twice in one block, so b has no single value for that leaf, while a has
  // exactly one. The note must therefore name b and leave a out.
  insert("b", "NDefines = { NGame = { START = 1 START = 2 } }\n");
  const std::vector<InventoryContributor> list = {contributor("a", path_text, 1), contributor("b", path_text, 2)};
  const MergePlanEntry entry = classify_plan_entry(path, list, family, store);
  ASSERT_EQ(entry.strategy, S::ManualConflict);
  EXPECT_NE(entry.notes.at(0).find("non-normalizable defines in b: "), std::string::npos) << entry.notes[0];
  EXPECT_EQ(entry.notes[0].find(" in a:"), std::string::npos) << entry.notes[0];

  // Nothing was inserted for c. Its parse status is clean, yet the defines check needs the AST
  // itself, so a clean status does not spare it the note.
  const std::vector<InventoryContributor> missing = {contributor("a", path_text, 1), contributor("c", path_text, 2)};
  const MergePlanEntry unloaded = classify_plan_entry(path, missing, family, store);
  EXPECT_NE(unloaded.notes.at(0).find("failed to load AST for c: "), std::string::npos) << unloaded.notes[0];
}

TEST(PlanContributor, KeepsTheDisplayTextOfAnUndescribablePath) {
  InventoryContributor c = contributor("a", "common/ideas/a.txt");
  EXPECT_EQ(plan_contributor(c).source_path, "/mods/a/common/ideas/a.txt");
  // The literal holds one backslash. The display text must still be root and path joined by a
  // slash, with the backslash kept as it is rather than converted or dropped.
  c.root = "/mods/back\\slash";
  EXPECT_EQ(plan_contributor(c).source_path, "/mods/back\\slash/common/ideas/a.txt");
}

TEST(ModuleContributors, OrderedByPrecedenceThenSourceThenMod) {
  // The files are handed over with b.txt first, so the expected order cannot come from the input.
  // Both base copies have precedence 0 and lead, a.txt before b.txt by source path; x follows with
  // 2; y and z tie at 5 and are again settled by source path.
  const std::vector<InventoryContributor> first = {contributor("base", "common/ideas/b.txt"),
                                                   contributor("z", "common/ideas/b.txt", 5)};
  const std::vector<InventoryContributor> second = {contributor("base", "common/ideas/a.txt"),
                                                    contributor("y", "common/ideas/a.txt", 5),
                                                    contributor("x", "common/ideas/a.txt", 2)};
  // The pairs hold pointers to the two lists, which must outlive the call.
  const auto out = module_contributors({{"common/ideas/b.txt", &first}, {"common/ideas/a.txt", &second}});
  std::vector<std::string> order;
  for (const auto& c : out) order.push_back(c.mod_id + ":" + c.source_path);
  EXPECT_EQ(order, (std::vector<std::string>{"__game__eu4:/mods/base/common/ideas/a.txt",
                                             "__game__eu4:/mods/base/common/ideas/b.txt",
                                             "x:/mods/x/common/ideas/a.txt", "y:/mods/y/common/ideas/a.txt",
                                             "z:/mods/z/common/ideas/b.txt"}));
}

TEST(ModuleNamespaces, SortsDeduplicatesAndFails) {
  // Wraps a good output in the same expected type that module_outputs yields, so that successes
  // and failures can be mixed in one list.
  auto output = [](std::string path) {
    return std::expected<model::merge::MergeModuleOutput, std::string>(
        *model::merge::MergeModuleOutput::create(*GamePathBuf::parse(path), std::nullopt));
  };
  // Three outputs with common/b/x.txt given twice leave two, and the a directory moves to the
  // front.
  auto sorted = module_namespaces({output("common/b/x.txt"), output("common/a/x.txt"), output("common/b/x.txt")});
  ASSERT_TRUE(sorted);
  ASSERT_EQ(sorted->size(), 2u);
  EXPECT_EQ((*sorted)[0].output_path.str(), "common/a/x.txt");
  EXPECT_EQ(module_namespaces({}).error(), "a definition module unit has no namespace");
  // One failed output fails the whole list, even next to a good one, and its error text is passed
  // on unchanged.
  EXPECT_EQ(module_namespaces({output("common/a/x.txt"), std::unexpected(std::string("bad"))}).error(), "bad");
}

// A prefix is kept when the policy replaces its namespace or a replaced directory covers it,
// component by component; an output without a parent directory fails.
TEST(ModuleOutputs, KeepThePrefixOnlyWhenReplaced) {
  struct Case {
    const char* label;
    PlannedModuleOutput planned;
    std::vector<std::string> directories;
    std::optional<std::string> prefix;  // kept prefix; "!" for a failure
  };
  // The row with "common/idea" guards against a plain text comparison: it is a prefix of the
  // string "common/ideas" but names another directory. The last row asks for replacement and still
  // fails, because kelm.txt lies in no directory that could serve as a namespace.
  const std::vector<Case> cases = {
      {"overlay", {"common/ideas/kelm.txt", "common/ideas", false}, {}, std::nullopt},
      {"replace mode", {"common/ideas/kelm.txt", "common/ideas", true}, {}, "common/ideas"},
      {"replaced directory", {"common/ideas/kelm.txt", "common/ideas", false}, {"common/ideas"}, "common/ideas"},
      {"replaced parent", {"common/ideas/kelm.txt", "common/ideas", false}, {"common"}, "common/ideas"},
      {"a longer name is not below", {"common/ideas/kelm.txt", "common/ideas", false}, {"common/idea"}, std::nullopt},
      {"no parent directory", {"kelm.txt", "", true}, {}, "!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const PlannedModuleOutput planned[] = {c.planned};
    auto outputs = module_outputs(planned, c.directories);
    ASSERT_EQ(outputs.size(), 1u);
    // Failure rows have to be handled before the success check, and the continue keeps the code
    // from dereferencing an output that holds an error. Errors are reported per output, not for
    // the call as a whole.
    if (c.prefix == "!") {
      ASSERT_FALSE(outputs[0]);
      EXPECT_EQ(outputs[0].error(), "definition module output kelm.txt is not inside a namespace directory");
      continue;
    }
    ASSERT_TRUE(outputs[0]) << outputs[0].error();
    EXPECT_EQ(outputs[0]->replace_prefix, c.prefix);
  }
}

TEST(NewMergePlan, HoldsTheReadErrorAsItsOnlyMessage) {
  // Without an error text the plan falls back to a general message; a given text is used word for
  // word. The game stays empty here, unlike in a plan that stops later during building, which
  // already says "eu4".
  const MergePlanResult plan = new_merge_plan(std::nullopt, true);
  EXPECT_TRUE(plan.game.empty());
  EXPECT_TRUE(plan.include_game_base);
  EXPECT_EQ(plan.messages, std::vector<std::string>{"failed to parse Playset JSON"});
  EXPECT_EQ(new_merge_plan("broken", false).messages, std::vector<std::string>{"broken"});
  // The stamp is not a fixed value, so no more than its presence is checked.
  EXPECT_FALSE(plan_generated_at().empty());
}

// Groups without engine rules: families alone decide.
TEST(BuildMergePlan, ModuleGroupsByFamily) {
  // Each row names the one entry to look at, and the entry count shows whether the other files
  // were absorbed into it or stand beside it.
  struct Case {
    std::string name;
    std::vector<FileSpec> files;
    std::vector<std::string> replace_paths;
    std::string output;  // the entry expected at this output path
    S strategy;
    std::size_t entries;
    std::optional<std::string> replace_prefix;  // of a module output
  };
  // A group of base files alone is copied file by file, unless a replaced directory covers it or a
  // mod adds a file. In the second row a.txt from the base and b.txt from m end up in one module,
  // so two files give one entry. A file in a subdirectory is not grouped, although it is still
  // merged structurally under its own path.
  const std::vector<Case> cases = {
      {"base-only group falls apart",
       {{"common/ideas/a.txt", {"base"}}, {"common/ideas/b.txt", {"base"}}}, {}, "common/ideas/a.txt",
       S::CopyThrough, 2, std::nullopt},
      {"one mod file makes a module, which replaces its folder",
       {{"common/ideas/a.txt", {"base"}}, {"common/ideas/b.txt", {"m"}}}, {}, "common/ideas/zzz_kelm_ideas.txt",
       S::StructuralMerge, 1, "common/ideas"},
      {"replaced namespace makes a module",
       {{"common/ideas/a.txt", {"base"}}}, {"common/ideas"}, "common/ideas/zzz_kelm_ideas.txt",
       S::StructuralMerge, 1, "common/ideas"},
      {"replacing a parent directory counts",
       {{"common/ideas/a.txt", {"base"}}}, {"common"}, "common/ideas/zzz_kelm_ideas.txt",
       S::StructuralMerge, 1, "common/ideas"},
      {"a sibling directory does not",
       {{"common/ideas/a.txt", {"base"}}}, {"common/idea"}, "common/ideas/a.txt", S::CopyThrough, 1, std::nullopt},
      {"replace-namespace mode always carries its prefix",
       {{"common/governments/a.txt", {"base", "m"}}}, {}, "common/governments/zzz_kelm_governments.txt",
       S::StructuralMerge, 1, "common/governments"},
      {"subdirectory file stays single",
       {{"common/ideas/sub/a.txt", {"base", "m"}}}, {}, "common/ideas/sub/a.txt", S::StructuralMerge, 1,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MergePlanResult plan = build_merge_plan(inventory(c.files, std::nullopt, c.replace_paths), false);
    ASSERT_TRUE(plan.messages.empty()) << plan.messages.front();
    EXPECT_EQ(plan.paths.size(), c.entries);
    EXPECT_EQ(plan.strategies.total_paths, c.entries);
    const MergePlanEntry* entry = entry_for(plan, c.output);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->strategy, c.strategy);
    // Rows that expect a plain file skip this block, so their replace_prefix is not compared.
    if (const auto* module = module_of(*entry)) {
      EXPECT_EQ(module->outputs.at(0).replace_prefix, c.replace_prefix);
      // Inputs are counted per file, so a file that only the base game ships is an input too once
      // its group forms a module.
      EXPECT_EQ(module->input_paths.size(), c.files.size());
      ASSERT_TRUE(entry->winner);
      // The contributors were sorted by precedence, which makes the last one the winner of the
      // whole module.
      EXPECT_EQ(entry->winner->mod_id, entry->contributors.back().mod_id);
    }
  }
}

TEST(BuildMergePlan, ModuleUnitListsEveryContributorAndSortsByOutput) {
  const MergePlanResult plan = build_merge_plan(
      inventory({{"common/ideas/a.txt", {"base", "m"}}, {"common/ideas/b.txt", {"base"}}, {"common/zzz.txt", {"m"}}}),
      true);
  ASSERT_EQ(plan.paths.size(), 2u);
  EXPECT_EQ(plan.game, "eu4");
  EXPECT_EQ(plan.playset_name, "test (active)");
  EXPECT_TRUE(plan.include_game_base);
  // The module stands at its output's place, after common/ideas/* inputs would have sorted.
  EXPECT_EQ(plan.paths[0].output_path().as_str(), "common/ideas/zzz_kelm_ideas.txt");
  // Contributors are counted per file, not per mod: base and m for a.txt plus base again for b.txt
  // make three.
  EXPECT_EQ(plan.paths[0].contributors.size(), 3u);
  const auto* module = module_of(plan.paths[0]);
  ASSERT_NE(module, nullptr);
  // Without a game version the module takes its name from the family; the next test gets the
  // database name for the same directory.
  EXPECT_EQ(module->id.module_name, "ideas");
  EXPECT_EQ(plan.paths[1].output_path().as_str(), "common/zzz.txt");
  EXPECT_EQ(plan.strategies.count(S::StructuralMerge), 1u);
  EXPECT_EQ(plan.strategies.count(S::CopyThrough), 1u);
}

TEST(BuildMergePlan, DatabaseUnitsFollowTheLoadingRules) {
  // Passing exactly this version brings the embedded loading rules into play.
  const std::string version(game::eu4::content::kEngineRulesGameVersion);
  // Two module-capable files of one database: one unit named for the database.
  MergePlanResult plan = build_merge_plan(inventory({{"common/ideas/a.txt", {"base", "m"}}}, version), false);
  ASSERT_TRUE(plan.messages.empty());
  ASSERT_EQ(plan.paths.size(), 1u);
  const auto* module = module_of(plan.paths[0]);
  ASSERT_NE(module, nullptr);
  // Under the loading rules both parts of the module id are the database name, so neither part
  // says "ideas" any more.
  EXPECT_EQ(module->id.family_id, "CIdeaDataBase");
  EXPECT_EQ(module->id.module_name, "CIdeaDataBase");

  // Base-only database files stay single.
  plan = build_merge_plan(inventory({{"common/ideas/a.txt", {"base"}}}, version), false);
  ASSERT_EQ(plan.paths.size(), 1u);
  EXPECT_EQ(plan.paths[0].strategy, S::CopyThrough);

  // A database mixing a module-capable directory with a plain one is deferred whole; one
  // without any module-capable file falls apart.
  auto rules = game::eu4::content::read_rule_file(R"({"game_version":"1.37.5","databases":{
      "D":[{"directory":"common/ideas","files":"*.txt"},{"directory":"common/plain","files":"*.txt"}]}})");
  ASSERT_TRUE(rules) << rules.error();
  // Three files shrink to one entry, because merging only part of a database is refused. The note
  // lists the two plain files that stand in the way, including b.txt, which on its own would just
  // be copied; the mergeable ideas file is not listed.
  plan = build_merge_plan_with_rules(
      inventory({{"common/ideas/a.txt", {"base", "m"}}, {"common/plain/a.txt", {"base", "m"}},
                 {"common/plain/b.txt", {"m"}}}),
      false, &*rules);
  ASSERT_TRUE(plan.messages.empty()) << plan.messages.front();
  ASSERT_EQ(plan.paths.size(), 1u);
  EXPECT_EQ(plan.paths[0].strategy, S::ManualConflict);
  EXPECT_FALSE(plan.paths[0].winner);
  EXPECT_EQ(plan.paths[0].notes,
            std::vector<std::string>{"Database D cannot merge common/plain/a.txt, common/plain/b.txt structurally; "
                                     "the complete database unit is deferred"});

  // Same rules, but no ideas file is present, so the database has nothing to merge structurally.
  // Its files are then planned singly: a.txt has two contributors and is overlaid, b.txt has one
  // and is copied.
  plan = build_merge_plan_with_rules(
      inventory({{"common/plain/a.txt", {"base", "m"}}, {"common/plain/b.txt", {"m"}}}), false, &*rules);
  ASSERT_EQ(plan.paths.size(), 2u);
  EXPECT_EQ(plan.paths[0].strategy, S::LastWriterOverlay);
  EXPECT_EQ(plan.paths[1].strategy, S::CopyThrough);
}

TEST(BuildMergePlan, StopsWithOneMessageAndNoEntries) {
  struct Case {
    std::string name;
    InventoryContributor bad;
    std::string message;
  };
  const std::string path = "common/ideas/a.txt";
  // An unset parse status stops the plan with a repair command that depends on whose data it is:
  // the base game's data has to be built again, a mod's cache has to be cleared. The expected
  // texts hold these commands, so renaming a command means changing them here too.
  const std::vector<Case> cases = {
      {"base game", contributor("base", path, 0, std::nullopt),
       "structural merge snapshot invariant violated for common/ideas/a.txt from __game__eu4: missing parse "
       "status; run `kelm data build eu4 --from-game-path <EU4_ROOT> --game-version auto --install` and retry"},
      {"mod", contributor("late", path, 9, std::nullopt),
       "structural merge snapshot invariant violated for common/ideas/a.txt from late: missing parse status; run "
       "`kelm cache clear --layer mods --yes` and retry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputInventory inv = inventory({{path, {"base", "m"}}, {"gfx/x.dds", {"m"}}});
    // The list already holds sound copies from base and m; a single unset status among them is
    // enough. classify_plan_entry alone would answer with a manual conflict for this one path,
    // whereas the full build gives up and drops even the unrelated gfx/x.dds.
    inv.documents[path].push_back(c.bad);
    const MergePlanResult plan = build_merge_plan(inv, false);
    EXPECT_EQ(plan.messages, std::vector<std::string>{c.message});
    EXPECT_TRUE(plan.paths.empty());
    EXPECT_EQ(plan.strategies, model::merge::MergePlanStrategies{});
    EXPECT_EQ(plan.game, "eu4");
  }
}

TEST(BuildMergePlan, LoadingRuleConflictStopsPlanning) {
  // Two databases claiming one file: rules that the embedded ones never are.
  auto rules = game::eu4::content::read_rule_file(R"({"game_version":"1.37.5","databases":{
      "A":[{"directory":"common/ideas","files":"*.txt"}],"B":[{"directory":"common/ideas","files":"a*"}]}})");
  ASSERT_TRUE(rules) << rules.error();
  const MergePlanResult plan =
      build_merge_plan_with_rules(inventory({{"common/ideas/a.txt", {"base", "m"}}}), false, &*rules);
  ASSERT_EQ(plan.messages.size(), 1u);
  EXPECT_TRUE(plan.messages[0].starts_with("EU4 ")) << plan.messages[0];
  EXPECT_NE(plan.messages[0].find("common/ideas/a.txt"), std::string::npos) << plan.messages[0];
  EXPECT_TRUE(plan.paths.empty());
}

TEST(PriorityBoosts, SaturateAndReorder) {
  InputInventory inv = inventory({{"common/a.txt", {"base", "a", "b", "c"}}});
  // A reference into the inventory: the boosts reorder this very list, and the loop further down
  // reads the new order through it.
  auto& list = inv.documents["common/a.txt"];
  list[1].precedence = kMax - 1;  // a
  list[2].precedence = 5;         // b
  list[3].precedence = 7;         // c
  // Worked through: a is one below the maximum and gains 10, so it stops at the maximum. b has 5
  // and loses far more, so it stops at 0. c has 7 and loses exactly 7, landing on 0 without any
  // clamping. The boost of 100 for the base game has no effect, as it must stay at 0.
  apply_priority_boosts(inv, {{"a", 10}, {"b", std::numeric_limits<std::int32_t>::min()}, {"c", -7},
                              {"__game__eu4", 100}});
  std::vector<std::pair<std::string, std::uint64_t>> order;
  for (const auto& c : list) order.emplace_back(c.contributor, c.precedence);
  // b and c reach 0 and sort after the base game (base contributors first), then by mod id.
  EXPECT_EQ(order, (std::vector<std::pair<std::string, std::uint64_t>>{
                       {"__game__eu4", 0}, {"b", 0}, {"c", 0}, {"a", kMax}}));
}

// A small playset with every kind of unit, written as the plan file.
TEST(BuildMergePlan, FixturePlaysetMatchesItsGoldenPlan) {
  MergePlanResult plan = build_merge_plan(inventory({{"common/governments/a.txt", {"base", "m"}},
                                                     {"common/ideas/a.txt", {"base"}},
                                                     {"common/ideas/b.txt", {"m", "n"}},
                                                     {"gfx/flags/ABC.tga", {"m", "n"}},
                                                     {"interface/a.gui", {"base", "n"}},
                                                     {"localisation/english/a_l_english.yml", {"m", "n"}},
                                                     {"music/song.ogg", {"n"}}},
                                                    std::nullopt, {"common/governments"}),
                                          true);
  // Replaces the time stamp with a constant; otherwise the text could not match a stored file.
  plan.generated_at = "0";
  const auto text = model::merge::merge_plan_json_text(plan);
  ASSERT_TRUE(text) << text.error();
  const auto golden = kelm::testing::fixtures_dir() / "merge_plan" / "small_playset_plan.json";
  // With the variable set, the golden file is rewritten before it is compared, so that run proves
  // nothing and the changed file has to be read by eye. The stream is a temporary that closes at
  // the end of the statement, so the read below sees the full text.
  if (std::getenv("KELM_UPDATE_GOLDEN") != nullptr) std::ofstream(golden, std::ios::binary) << *text;
  // Binary mode on both sides keeps line endings untouched, so the comparison is byte for byte. If
  // the file cannot be opened, the expected text stays empty and the test fails.
  std::ifstream in(golden, std::ios::binary);
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(*text, expected.str()) << "golden: " << golden;
}

}  // namespace
}  // namespace kelm::merge::plan
