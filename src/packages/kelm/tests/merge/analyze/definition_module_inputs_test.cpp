#include "merge/analyze/definition_module_inputs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "game/eu4/script/parser/parser.h"

namespace kelm::model::merge {
namespace {

namespace content = game::eu4::content;
namespace dag = kelm::merge::planning::dag;
using input::resolve::InventoryContributor;

constexpr std::string_view kOutput = "common/cultures/zzz_kelm_cultures.txt";
constexpr std::string_view kBase00 = "common/cultures/00_cultures.txt";
constexpr std::string_view kExtra = "common/cultures/01_extra.txt";

content::ContentFamilyDescriptor culture_family() {
  auto family = content::ContentFamilyDescriptor::prefix("common/cultures", "common/cultures");
  family.merge_key_source = content::key_source::AssignmentKey{};
  family.load_policy = content::DefinitionModulePolicy{.output_path = kOutput, .namespace_prefix = "common/cultures"};
  return family;
}

// A culture module of the base game and a few mods, each mod's files and dependencies declared
// by the test; mod precedence follows the order in which mods are added.
struct ModuleFixture {
  content::ContentFamilyDescriptor family = culture_family();
  input::resolve::InventoryDocuments documents;
  check::runtime::VerifiedAstStore store;
  std::vector<input::resolve::ResolvedMod> mods;
  dag::ModDag mod_dag;
  dag::ReplacePathPolicy replace_policy;
  dag::DependencyOverrides overrides;
  MergePlanEntry unit = module_unit({std::string(kBase00), std::string(kExtra)});

  static MergePlanEntry module_unit(std::vector<std::string> inputs, std::string_view output = kOutput,
                                    std::optional<std::string> replace_prefix = std::nullopt) {
    MergeModuleTarget target{{"common/cultures", "cultures"}, {}, {}};
    for (const auto& input : inputs) target.input_paths.push_back(*game_path::GamePathBuf::parse(input));
    if (auto out = MergeModuleOutput::create(*game_path::GamePathBuf::parse(output), std::move(replace_prefix)))
      target.outputs.push_back(std::move(*out));
    return MergePlanEntry{.target = {std::move(target)}, .strategy = MergePlanStrategy::StructuralMerge};
  }

  void file(const std::string& contributor, std::string_view path, std::string_view text) {
    game::eu4::script::ParsedScriptFile parsed;
    parsed.mod_id = contributor;
    parsed.relative_path = std::string(path);
    parsed.ast = game::eu4::script::parser::parse_clausewitz_content(path, text).first;
    store.insert_loaded(std::make_shared<const game::eu4::script::ParsedScriptFile>(std::move(parsed)));
    const bool base = contributor == "__game__eu4";
    documents[std::string(path)].push_back(InventoryContributor{
        .contributor = contributor, .root = "/roots/" + contributor, .path = std::string(path),
        .precedence = base ? 0 : mod_dag.order.size(), .is_base_game = base});
  }

  void add_mod(const std::string& id, std::vector<std::string> dependencies = {},
               std::vector<std::string> replace_paths = {}) {
    input::resolve::ResolvedMod mod;
    mod.steam_id_text = id;
    mod.root = "/roots/" + id;
    mods.push_back(std::move(mod));
    mod_dag.positions[id] = mod_dag.order.size();
    mod_dag.order.push_back(id);
    mod_dag.dependencies[id] = std::move(dependencies);
    for (const auto& dir : replace_paths) mod_dag.replace_paths[id].push_back(*game_path::GamePathBuf::parse(dir));
  }

  std::expected<DefinitionModuleInputs, ModuleLoadError> load(std::size_t output = 0) {
    const ModuleRunData run{documents, store, mods, mod_dag, std::nullopt, true};
    // A file unit has no outputs of its own: it is checked against the policy's.
    const auto* target = std::get_if<MergeModuleTarget>(&unit.target.value);
    const auto chosen = target ? target->outputs.at(output)
                               : *MergeModuleOutput::create(*game_path::GamePathBuf::parse(kOutput), std::nullopt);
    return load_definition_module_inputs(unit, chosen, run, family, {replace_policy, overrides, 0});
  }

  // The base game with two cultures in one file, and the other file of the module.
  void base_game() {
    file("__game__eu4", kBase00, "germanic = { a = 1 }\nlatin = { a = 1 }\n");
    file("__game__eu4", kExtra, "slavic = { a = 1 }\n");
  }
};

class ModuleInputsTest : public ::testing::Test, protected ModuleFixture {};

std::string keys(const game::eu4::script::ParsedScriptFile& document) {
  std::string text;
  for (const auto& statement : document.ast.statements) text += std::string(statement.key()) + " ";
  return text;
}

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
  EXPECT_EQ(inputs->module.vanilla->mod_id, "__base_game__");
  EXPECT_EQ(inputs->module.vanilla->relative_path, kOutput);
  // Files load by contributor position, then path: the base game's file before a's.
  EXPECT_EQ(views(*inputs), (std::map<std::string, std::string>{{"a", "slavic germanic "},
                                                                 {"b", "germanic slavic baltic "},
                                                                 {"c", "germanic latin uralic "}}));
  std::vector<std::pair<std::string, std::uint64_t>> order;
  for (const auto& contributor : inputs->contributors) order.emplace_back(contributor.id(), contributor.precedence);
  EXPECT_EQ(order, (std::vector<std::pair<std::string, std::uint64_t>>{{"__game__eu4", 0}, {"a", 1}, {"b", 2}, {"c", 3}}));
  EXPECT_EQ(inputs->module.dag.parents.at("b"), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(inputs->culture);
  EXPECT_EQ(inputs->load_mode, 1);
  // Where a modder knows each culture from: every file of the base game or a mod holding it.
  const std::string base00(kBase00), extra(kExtra);
  EXPECT_EQ(inputs->definition_files, (std::map<std::string, std::vector<std::string>, std::less<>>{
                                          {"baltic", {extra}},
                                          {"germanic", {base00}},
                                          {"latin", {base00}},
                                          {"slavic", {extra}},
                                          {"uralic", {extra}}}));
}

TEST_F(ModuleInputsTest, RemovedDependencyEdgeHidesTheParentsFiles) {
  base_game();
  add_mod("a");
  add_mod("b", {"a"});
  file("a", kBase00, "germanic = { a = 2 }\n");
  file("b", kExtra, "baltic = { a = 1 }\n");
  overrides.emplace_back("b", "a");

  auto inputs = load();
  ASSERT_TRUE(inputs.has_value()) << inputs.error().message;
  EXPECT_EQ(views(*inputs).at("b"), "germanic latin baltic ");
}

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
  EXPECT_TRUE(inputs->module.vanilla.has_value());

  replace_policy.rule = dag::ReplacePathPolicy::IgnoreAll{};
  auto ignored = load();
  ASSERT_TRUE(ignored.has_value()) << ignored.error().message;
  EXPECT_EQ(ignored->module.dag.nodes, (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(views(*ignored), (std::map<std::string, std::string>{{"a", "slavic germanic "},
                                                                  {"d", "germanic baltic "}}));
}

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
         std::get<content::DefinitionModulePolicy>(t.family.load_policy).output_mode =
             content::DefinitionOutputMode::ReplaceNamespace;
       },
       Kind::ContractViolation,
       "module replacement prefix None does not match policy prefix \"common/cultures\"; static replacement: true, "
       "covering reset participant: false"},
      {"inputs outside the policy's namespace",
       [](ModuleFixture& t) {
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
    ModuleFixture t;
    t.base_game();
    t.add_mod("m");
    row.change(t);
    auto inputs = t.load();
    ASSERT_FALSE(inputs.has_value());
    EXPECT_EQ(inputs.error().kind, row.kind);
    EXPECT_TRUE(inputs.error().message.starts_with(row.message)) << inputs.error().message;
  }
}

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
  file("a", kExtra, "baltic = { a = 1 }\n\"  \" = 1\n");
  const std::vector<std::string> paths = {std::string(kExtra), "common/cultures/absent.txt"};
  EXPECT_EQ(collect_contributor_asts(paths, documents, store, true), (std::set<std::string>{"slavic"}));
  EXPECT_EQ(collect_contributor_asts(paths, documents, store, false), (std::set<std::string>{"baltic", "slavic"}));
}

}  // namespace
}  // namespace kelm::model::merge
