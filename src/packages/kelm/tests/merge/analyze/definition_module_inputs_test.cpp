/*
 * Checks how the loader turns a cross-file merge unit into one document per mod, holding the
 * definitions that mod sees once its dependencies and the base game are applied. Tests declare
 * mods and parsed files in the shared fixture, optionally alter its unit, policy or overrides, and
 * then call load(), which reads whatever state the fixture holds at that moment. The results are
 * compared as short strings of top-level keys, along with the contributor order, warnings, culture
 * index and winning files. A table of single changes to a working setup covers the error paths,
 * and two tests call helper functions directly without load().
 */
#include "kelm/merge/analyze/definition_module_inputs.h"
#include "merge/analyze/module_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "kelm/game/eu4/cultures/culture_index.h"
#include "kelm/game/eu4/script/parser/parser.h"

namespace kelm::model::merge {
namespace {

namespace content = game::eu4::content;
namespace dag = kelm::merge::planning::dag;

// GoogleTest builds a new object for each test, so the fixture's files, mods and policies never
// carry over. Test bodies run in derived classes, which is why protected inheritance is enough to
// reach its members.
class ModuleInputsTest : public ::testing::Test, protected ModuleFixture {};

// Joins the top-level keys in document order, each followed by a space, so the expected strings
// end in one and an empty document gives "". Order and repeated keys both show up in a comparison.
std::string keys(const game::eu4::script::ParsedScriptFile& document) {
  std::string text;
  for (const auto& statement : document.ast.statements) text += std::string(statement.key()) + " ";
  return text;
}

// Covers the mods' views only; the base game's document is kept apart in module.vanilla.
std::map<std::string, std::string> views(const DefinitionModuleInputs& inputs) {
  std::map<std::string, std::string> out;
  for (const auto& [mod, document] : inputs.module.contributors) out[mod] = keys(document);
  return out;
}

TEST_F(ModuleInputsTest, ViewsFollowDependenciesAndLaterContributorsWin) {
  base_game();
  add_mod("a");
  add_mod("b", {"a"});
  add_mod("c");
  file("a", kBase00, "germanic = { a = 2 }\n");  // replaces the base game's file for a and b
  file("b", kExtra, "slavic = { a = 2 }\nbaltic = { a = 1 }\n");
  file("c", kExtra, "uralic = { a = 1 }\n");

  auto inputs = load();
  ASSERT_TRUE(inputs.has_value()) << inputs.error().message;
  ASSERT_TRUE(inputs->module.vanilla.has_value());
  EXPECT_EQ(keys(*inputs->module.vanilla), "germanic latin slavic ");
  // The merged base document has its own id, distinct from the "__game__eu4" under which the base
  // game's files are listed as a contributor.
  EXPECT_EQ(inputs->module.vanilla->mod_id, "__base_game__");
  EXPECT_EQ(inputs->module.vanilla->relative_path, kOutput);
  // Files load by game path whichever contributor ships them, as the game loads a folder: a's
  // 00_cultures.txt before the base game's 01_extra.txt.
  EXPECT_EQ(views(*inputs), (std::map<std::string, std::string>{{"a", "germanic slavic "},
                                                                 {"b", "germanic slavic baltic "},
                                                                 {"c", "germanic latin uralic "}}));
  std::vector<std::pair<std::string, std::uint64_t>> order;
  for (const auto& contributor : inputs->contributors) order.emplace_back(contributor.id(), contributor.precedence);
  // The fixture's file() stamps each of these mods' files with 3, the number of mods added by
  // then, so the expected 1, 2 and 3 cannot be copies of that value.
  EXPECT_EQ(order, (std::vector<std::pair<std::string, std::uint64_t>>{{"__game__eu4", 0}, {"a", 1}, {"b", 2}, {"c", 3}}));
  EXPECT_EQ(inputs->module.dag.parents.at("b"), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(inputs->culture);
  EXPECT_EQ(inputs->load_mode, 1);
  // Where a modder knows each culture from: every file of the base game or a mod holding it.
  const std::string base00(kBase00), extra(kExtra);
  // A path is listed once however many contributors define the key in it: germanic is in both the
  // base game's and a's 00_cultures.txt, yet has one entry.
  EXPECT_EQ(inputs->definition_files, (std::map<std::string, std::vector<std::string>, std::less<>>{
                                          {"baltic", {extra}},
                                          {"germanic", {base00}},
                                          {"latin", {base00}},
                                          {"slavic", {extra}},
                                          {"uralic", {extra}}}));
}

// The base game puts cornish in british in the first file, and each mod puts it in gaelic in the
// second. Both definitions have to reach the fold, hence the policy that keeps duplicates; the
// later one wins.
TEST_F(ModuleInputsTest, CultureModuleViewsAreFoldedWarnedAndIndexed) {
  preserve_all_definitions();
  file("__game__eu4", kBase00, "british = { cornish = { } english = { } }\ngaelic = { irish = { } }\n");
  // The comment-only file gives the base game an entry for this path without adding a key, and the
  // mods' files then replace it.
  file("__game__eu4", kExtra, "# nothing here\n");
  add_mod("a");
  add_mod("c");
  // Both mods move cornish in a later file; the warning is kept once.
  file("a", kExtra, "gaelic = { cornish = { primary = X } }\n");
  file("c", kExtra, "gaelic = { cornish = { primary = Y } }\n");

  auto inputs = load();
  ASSERT_TRUE(inputs.has_value()) << inputs.error().message;
  EXPECT_EQ(inputs->warnings, (std::vector<std::string>{"culture `cornish` is redefined by a later file in group "
                                                         "`gaelic`; it overrides the earlier definition in `british`"}));
  // One block per group, cornish only in the group of its last definition.
  const auto& a = inputs->module.contributors.at("a");
  EXPECT_EQ(keys(a), "british gaelic ");
  std::string british;
  // The fold takes the overridden cornish out of british, leaving english, and the next check
  // finds irish and cornish together in gaelic.
  for (const auto& statement : a.ast.statements[0].value().items()) british += std::string(statement.key()) + " ";
  EXPECT_EQ(british, "english ");
  EXPECT_EQ(a.ast.statements[1].value().items().size(), 2u);
  // The index holds what each folded document defines, by source.
  ASSERT_EQ(inputs->culture_index.size(), 3u);
  // The base game's document is folded separately, so a mod moving cornish does not change where
  // the base index has it.
  EXPECT_EQ(inputs->culture_index.at("__base_game__").cultures.at("cornish").first, "british");
  EXPECT_EQ(inputs->culture_index.at("a").cultures.at("cornish").first, "gaelic");
  EXPECT_EQ(inputs->culture_index.at("c").groups.size(), 2u);
  EXPECT_TRUE(inputs->culture_index.at("c").cultures.contains("english"));
}

// For a, british is in both of its files, so 01_extra.txt wins. b replaces that file, so its
// british falls back to a's 00_cultures.txt. For c, gaelic is in the base game's first file and
// its own 02_more.txt, and the latter wins. Neither a nor b has gaelic, because a's
// 00_cultures.txt replaced the only file they could see it in.
TEST_F(ModuleInputsTest, WinningDefinitionsAreTheLastFileOfEachViewDefiningTheKey) {
  preserve_all_definitions();
  file("__game__eu4", kBase00, "british = { english = { } }\ngaelic = { irish = { } }\n");
  file("__game__eu4", kExtra, "slavic = { czech = { } }\n");
  add_mod("a");
  add_mod("b", {"a"});
  add_mod("c");
  // a's later file re-opens a group of its earlier one; b inherits a's files and overrides one.
  file("a", kBase00, "british = { english = { } }\n");
  file("a", kExtra, "british = { cornish = { } }\nslavic = { czech = { } }\n");
  file("b", kExtra, "slavic = { polish = { } }\n");
  file("c", "common/cultures/02_more.txt", "gaelic = { scottish = { } }\n");
  // The fixture's default unit names only the first two paths, so c's third file has to be added
  // as an input.
  unit = module_unit({std::string(kBase00), std::string(kExtra), "common/cultures/02_more.txt"});

  auto inputs = load();
  ASSERT_TRUE(inputs.has_value()) << inputs.error().message;
  const std::string base00(kBase00), extra(kExtra), more("common/cultures/02_more.txt");
  EXPECT_EQ(inputs->winning_definitions,
            (std::map<std::string, WinningDefinitions, std::less<>>{
                {"a", {{"british", {"a", extra}}, {"slavic", {"a", extra}}}},
                {"b", {{"british", {"a", base00}}, {"slavic", {"b", extra}}}},
                {"c", {{"british", {"__game__eu4", base00}},
                       {"gaelic", {"c", more}},
                       {"slavic", {"__game__eu4", extra}}}}}));
}

TEST(ModuleCultureIndex, OnlyWithTheCultureFlag) {
  game::eu4::script::ParsedScriptFile document;
  document.mod_id = "m";
  document.relative_path = std::string(kOutput);
  // The bare x is a stray item inside group g, which makes the hierarchy parser report a finding
  // while c can still be indexed.
  document.ast = game::eu4::script::parser::parse_clausewitz_content(kOutput, "g = { c = { } x }").first;
  std::map<std::string, game::eu4::cultures::CultureIndex, std::less<>> index;
  // With the flag off the call must leave the index untouched, not add an empty entry for the mod.
  index_module_cultures(false, index, document);
  EXPECT_TRUE(index.empty());
  // Indexed despite the finding the stray item makes: the culture plan reports findings.
  index_module_cultures(true, index, document);
  ASSERT_TRUE(index.contains("m"));
  EXPECT_EQ(index.at("m").cultures.at("c").first, "g");
  // Membership goes by folder: common/cultures counts, while the similar common/culture does not.
  EXPECT_TRUE(game::eu4::cultures::is_culture_document(*game_path::GamePathBuf::parse(kOutput)));
  EXPECT_FALSE(game::eu4::cultures::is_culture_document(*game_path::GamePathBuf::parse("common/culture/x.txt")));
}

TEST_F(ModuleInputsTest, RemovedDependencyEdgeHidesTheParentsFiles) {
  base_game();
  add_mod("a");
  add_mod("b", {"a"});
  file("a", kBase00, "germanic = { a = 2 }\n");
  file("b", kExtra, "baltic = { a = 1 }\n");
  // The pair is child, then parent. With the edge gone b builds on the base game's 00_cultures.txt
  // and gets germanic and latin; with it, a's file would leave only germanic there.
  overrides.emplace_back("b", "a");

  auto inputs = load();
  ASSERT_TRUE(inputs.has_value()) << inputs.error().message;
  EXPECT_EQ(views(*inputs).at("b"), "germanic latin baltic ");
}

// The mod reset ships no file but still gets a node and an empty view, because its replace path
// covers the module's folder. d builds on that empty view and holds only its own baltic.
TEST_F(ModuleInputsTest, CoveringReplacePathWithoutFilesResetsTheModule) {
  base_game();
  add_mod("a");
  add_mod("reset", {"a"}, {"common/cultures"});
  add_mod("d", {"reset"});
  file("a", kBase00, "germanic = { a = 2 }\n");
  file("d", kExtra, "baltic = { a = 1 }\n");

  auto inputs = load();
  ASSERT_TRUE(inputs.has_value()) << inputs.error().message;
  // The reset drops every earlier mod; it and everything downstream start from nothing.
  EXPECT_EQ(inputs->module.dag.nodes, (std::vector<std::string>{"reset", "d"}));
  EXPECT_EQ(views(*inputs), (std::map<std::string, std::string>{{"reset", ""}, {"d", "baltic "}}));
  // The base document is still loaded for comparison, although neither view contains any of it.
  EXPECT_TRUE(inputs->module.vanilla.has_value());

  // With replace paths ignored, reset has nothing to contribute and loses its node. d still
  // reaches a through it, so d's view takes germanic from a's file and baltic from its own.
  replace_policy.rule = dag::ReplacePathPolicy::IgnoreAll{};
  auto ignored = load();
  ASSERT_TRUE(ignored.has_value()) << ignored.error().message;
  EXPECT_EQ(ignored->module.dag.nodes, (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(views(*ignored), (std::map<std::string, std::string>{{"a", "germanic slavic "},
                                                                  {"d", "germanic baltic "}}));
}

// Being in the playset is not enough to get a node or a view: a has no file among the inputs and
// no covering replace path, so the base game is the sole contributor.
TEST_F(ModuleInputsTest, ModuleNoModTouchesHasOnlyTheBaseDocument) {
  base_game();
  add_mod("a");
  auto inputs = load();
  ASSERT_TRUE(inputs.has_value()) << inputs.error().message;
  ASSERT_TRUE(inputs->module.vanilla.has_value());
  EXPECT_TRUE(inputs->module.contributors.empty());
  EXPECT_TRUE(inputs->module.dag.nodes.empty());
  ASSERT_EQ(inputs->contributors.size(), 1u);
  EXPECT_TRUE(inputs->contributors[0].is_base);
}

TEST_F(ModuleInputsTest, ContractViolationsAndLoadFailures) {
  using Kind = ModuleLoadError::Kind;
  // One way to break a working setup: change runs after the base game and mod m are in place and
  // before load(), and message is the expected start of the error text.
  struct Row {
    const char* name;
    std::function<void(ModuleFixture&)> change;
    Kind kind;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"file unit",
       [](ModuleFixture& t) { t.unit.target.value = MergeFileTarget{*game_path::GamePathBuf::parse(kOutput)}; },
       Kind::ContractViolation, "common/cultures/zzz_kelm_cultures.txt is not a cross-file merge unit"},
      {"input outside every output namespace",
       [](ModuleFixture& t) { t.unit = module_unit({"common/other/x.txt"}); }, Kind::ContractViolation,
       "module input common/other/x.txt is outside every output namespace of cultures"},
      {"family differs",
       [](ModuleFixture& t) { t.family.id = content::ContentFamilyId("common/other"); }, Kind::ContractViolation,
       "merge unit family common/cultures does not match expected family common/other"},
      {"no top-level key",
       [](ModuleFixture& t) { t.family.merge_key_source = content::key_source::LeafPath{}; },
       Kind::ContractViolation, "cross-file module cultures requires a top-level definition merge key"},
      {"no load policy", [](ModuleFixture& t) { t.family.load_policy = content::PerPathLoad{}; },
       Kind::ContractViolation, "cross-file module cultures is missing a definition-module load policy"},
      {"output differs from the policy's",
       [](ModuleFixture& t) { t.unit = module_unit({std::string(kBase00)}, "common/cultures/other.txt"); },
       Kind::ContractViolation,
       "module output common/cultures/other.txt does not match policy output common/cultures/zzz_kelm_cultures.txt"},
      {"replace prefix without a covering mod",
       [](ModuleFixture& t) { t.unit = module_unit({std::string(kBase00)}, kOutput, "common/cultures"); },
       Kind::ContractViolation,
       "module replacement prefix Some(\"common/cultures\") does not match policy prefix \"common/cultures\"; "
       "static replacement: false, covering reset participant: false"},
      {"static replacement without a replace prefix",
       [](ModuleFixture& t) {
         // std::get throws if the policy holds another alternative, so this relies on the
         // fixture's default definition-module policy.
         std::get<content::DefinitionModulePolicy>(t.family.load_policy).output_mode =
             content::DefinitionOutputMode::ReplaceNamespace;
       },
       Kind::ContractViolation,
       "module replacement prefix None does not match policy prefix \"common/cultures\"; static replacement: true, "
       "covering reset participant: false"},
      {"inputs outside the policy's namespace",
       [](ModuleFixture& t) {
         // The policy's output path and the unit's output are changed together so that they still
         // agree; otherwise the output mismatch could be reported in place of the input outside
         // the narrowed prefix.
         std::get<content::DefinitionModulePolicy>(t.family.load_policy).namespace_prefix = "common/cultures/sub";
         std::get<content::DefinitionModulePolicy>(t.family.load_policy).output_path = "common/cultures/x.txt";
         t.unit = module_unit({std::string(kBase00)}, "common/cultures/x.txt");
       },
       Kind::ContractViolation, "module input common/cultures/00_cultures.txt is outside namespace prefix common/cultures/sub"},
      {"module named after another module",
       [](ModuleFixture& t) { std::get<MergeModuleTarget>(t.unit.target.value).id.module_name = "religions"; },
       Kind::ContractViolation,
       "merge unit module religions does not match input module cultures for common/cultures/00_cultures.txt"},
      {"input missing from the file map", [](ModuleFixture& t) { t.documents.erase(std::string(kExtra)); },
       Kind::ContractViolation, "missing module input common/cultures/01_extra.txt"},
      {"a top-level list item", [](ModuleFixture& t) { t.file("m", kExtra, "loose_item\n"); }, Kind::LoadFailure,
       "failed to load definition module: UnsupportedTopLevelStatement"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A local fixture per row keeps one row's change from leaking into the next.
    ModuleFixture t;
    t.base_game();
    t.add_mod("m");
    row.change(t);
    auto inputs = t.load();
    ASSERT_FALSE(inputs.has_value());
    EXPECT_EQ(inputs.error().kind, row.kind);
    // Only the start is compared, so a message may go on with further detail, as a load failure's
    // does after its kind.
    EXPECT_TRUE(inputs.error().message.starts_with(row.message)) << inputs.error().message;
  }
}

// The replace path common covers the narrower common/cultures. That makes the unit's replacement
// prefix valid here, whereas the error table has the same prefix rejected when no mod covers it.
TEST_F(ModuleInputsTest, ReplacePrefixPassesWithACoveringMod) {
  base_game();
  add_mod("reset", {}, {"common"});
  unit = module_unit({std::string(kBase00), std::string(kExtra)}, kOutput, "common/cultures");
  auto inputs = load();
  ASSERT_TRUE(inputs.has_value()) << inputs.error().message;
  EXPECT_EQ(views(*inputs), (std::map<std::string, std::string>{{"reset", ""}}));
}

TEST_F(ModuleInputsTest, CollectsTopLevelKeysOfBaseOrEveryContributor) {
  base_game();
  add_mod("a");
  // The second key is only blanks, and the expected sets show that such keys are left out.
  file("a", kExtra, "baltic = { a = 1 }\n\"  \" = 1\n");
  const std::vector<std::string> paths = {std::string(kExtra), "common/cultures/absent.txt"};
  // The last argument limits the collection to the base game's files: true gives slavic alone,
  // false adds a's baltic although a's file replaces the base game's. The path absent from the
  // inventory adds nothing and is no error.
  EXPECT_EQ(collect_contributor_asts(paths, documents, store, true), (std::set<std::string>{"slavic"}));
  EXPECT_EQ(collect_contributor_asts(paths, documents, store, false), (std::set<std::string>{"baltic", "slavic"}));
}

}  // namespace
}  // namespace kelm::model::merge
