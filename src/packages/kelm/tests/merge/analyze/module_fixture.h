#pragma once
// A culture definition module of the base game and a few mods for the module loader's tests:
// each mod's files and dependencies declared by the test, mod precedence in the order mods are
// added.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/merge/analyze/definition_module_inputs.h"

namespace kelm::model::merge {

constexpr std::string_view kOutput = "common/cultures/zzz_kelm_cultures.txt";
constexpr std::string_view kBase00 = "common/cultures/00_cultures.txt";
constexpr std::string_view kExtra = "common/cultures/01_extra.txt";

inline game::eu4::content::ContentFamilyDescriptor culture_family() {
  auto family = game::eu4::content::ContentFamilyDescriptor::prefix("common/cultures", "common/cultures");
  family.merge_key_source = game::eu4::content::key_source::AssignmentKey{};
  family.load_policy = game::eu4::content::DefinitionModulePolicy{.output_path = kOutput, .namespace_prefix = "common/cultures"};
  return family;
}

// A culture module of the base game and a few mods, each mod's files and dependencies declared
// by the test; mod precedence follows the order in which mods are added.
struct ModuleFixture {
  game::eu4::content::ContentFamilyDescriptor family = culture_family();
  input::resolve::InventoryDocuments documents;
  check::runtime::VerifiedAstStore store;
  std::vector<input::resolve::ResolvedMod> mods;
  kelm::merge::planning::dag::ModDag mod_dag;
  kelm::merge::planning::dag::ReplacePathPolicy replace_policy;
  kelm::merge::planning::dag::DependencyOverrides overrides;
  MergePlanEntry unit = module_unit({std::string(kBase00), std::string(kExtra)});

  static MergePlanEntry module_unit(std::vector<std::string> inputs, std::string_view output = kOutput,
                                    std::optional<std::string> replace_prefix = std::nullopt) {
    MergeModuleTarget target{{"common/cultures", "cultures"}, {}, {}};
    for (const auto& input : inputs) target.input_paths.push_back(*game_path::GamePathBuf::parse(input));
    if (auto out = MergeModuleOutput::create(*game_path::GamePathBuf::parse(output), std::move(replace_prefix)))
      target.outputs.push_back(std::move(*out));
    return MergePlanEntry{.target = {std::move(target)}, .strategy = MergePlanStrategy::StructuralMerge};
  }

  // As the culture family loads: every definition kept, in load order, for the fold to judge.
  void preserve_all_definitions() {
    std::get<game::eu4::content::DefinitionModulePolicy>(family.load_policy).duplicate_definitions =
        game::eu4::content::DuplicateDefinitionsPolicy::PreserveAll;
  }

  void file(const std::string& contributor, std::string_view path, std::string_view text) {
    game::eu4::script::ParsedScriptFile parsed;
    parsed.mod_id = contributor;
    parsed.relative_path = std::string(path);
    parsed.ast = game::eu4::script::parser::parse_clausewitz_content(path, text).first;
    store.insert_loaded(std::make_shared<const game::eu4::script::ParsedScriptFile>(std::move(parsed)));
    const bool base = contributor == "__game__eu4";
    documents[std::string(path)].push_back(input::resolve::InventoryContributor{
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

}  // namespace kelm::model::merge
