#pragma once
// The module views of a definition-module unit: for one module output, the base game's module
// document and one module document per contributing mod (the whole module as that mod sees it,
// through its dependencies and replace_path declarations), with the contributors' DAG. Checks on
// the way that the unit agrees with its family's definition-module policy.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/input/inventory/verified_ast_store.h"
#include "kelm/game/eu4/content/content_family_descriptor.h"
#include "kelm/game/eu4/cultures/culture_index.h"
#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/input/resolve/input_inventory.h"
#include "kelm/playset/dependency/mod_dag.h"
#include "kelm/merge/planning/dag/path_dag.h"
#include "kelm/merge/planning/dag_join/path_inputs.h"
#include "kelm/merge/planning/dag_join/unloaded_copy_gaps.h"
#include "kelm/merge/plan/merge_plan.h"

namespace kelm::model::merge {

inline constexpr std::string_view kBaseGameSource = "__base_game__";

// What loading the module views reads of the run; all borrowed.
struct ModuleRunData {
  const input::resolve::InventoryDocuments& documents;
  const check::runtime::VerifiedAstStore& store;
  std::span<const input::resolve::ResolvedMod> mods;  // playset order
  const kelm::merge::planning::dag::ModDag& mod_dag;  // dependencies and replace paths
  std::optional<std::string> game_version;
  bool include_game_base = true;
};

struct ModuleViewOptions {
  const kelm::merge::planning::dag::ReplacePathPolicy& replace_policy;
  const kelm::merge::planning::dag::DependencyOverrides& overrides;
  std::uint8_t backend_load_mode = 0;
  // The run's resolutions: an entry may apply a removal that an unloaded copy's gap would not.
  const project::ResolutionMap* resolutions = nullptr;
};

// Where the game takes one definition from: the contributor and the game path of its file.
struct WinningDefinition {
  std::string mod_id;
  std::string path;
  friend bool operator==(const WinningDefinition&, const WinningDefinition&) = default;
};
// Top-level definition key to the definition the game keeps of it.
using WinningDefinitions = std::map<std::string, WinningDefinition, std::less<>>;

// A module file's copy that the game does not load, as the module views got it mended against the
// copy the playset loads at its path.
struct ModuleCopyGap {
  std::string mod_id;      // whose copy it is
  std::string path;        // the file
  std::string loaded_mod;  // whose copy of `path` the playset loads; empty where it loads none
  kelm::merge::planning::dag_join::CopyMending mending;
  friend bool operator==(const ModuleCopyGap&, const ModuleCopyGap&) = default;
};

struct DefinitionModuleInputs {
  // The DAG over the output path, the base game's module document (absent when the base game
  // has no file in the module) and each contributing mod's module document by mod id.
  kelm::merge::planning::dag_join::PathInputs module;
  std::vector<kelm::merge::planning::dag_join::UnitContributor> contributors;  // by precedence
  // Texts reported while loading the module documents, each once, in byte order: for the
  // culture family, the cultures that a later file moved to another group.
  std::vector<std::string> warnings;
  // Each definition's key to the game paths of the module files that hold it, in the base game
  // or any mod, each path once: where a modder knows the definition from.
  std::map<std::string, std::vector<std::string>, std::less<>> definition_files;
  std::uint8_t load_mode = 0;
  bool culture = false;  // the output belongs to the culture family
  // For the culture family: what each (folded) module document defines, by its source id
  // (kBaseGameSource or a mod id).
  std::map<std::string, game::eu4::cultures::CultureIndex, std::less<>> culture_index;
  // Per mod view (by mod id): each top-level key's winning definition. Files load by game path
  // and the later definition of a key is the one the game keeps, so a key is won by the last
  // file of the view that defines it (for a culture module: the file of a group's last block).
  std::map<std::string, WinningDefinitions, std::less<>> winning_definitions;
  // How the copies the game does not load were mended, by mod and file.
  std::vector<ModuleCopyGap> copy_gaps;
};

struct ModuleLoadError {
  enum class Kind : std::uint8_t { LoadFailure, ContractViolation };
  Kind kind = Kind::ContractViolation;
  std::string message;
  friend bool operator==(const ModuleLoadError&, const ModuleLoadError&) = default;
};

std::expected<DefinitionModuleInputs, ModuleLoadError> load_definition_module_inputs(
    const MergePlanEntry& unit, const MergeModuleOutput& output, const ModuleRunData& run,
    const game::eu4::content::ContentFamilyDescriptor& family, const ModuleViewOptions& options);

// One contributor's module document over its view (game path to document), loaded in game-path
// order; its path is the module output's. With `winners`, each top-level key's winning
// definition in the view is written there.
std::expected<game::eu4::script::ParsedScriptFile, ModuleLoadError> load_module_document(
    std::string_view source_id, const game_path::GamePathBuf& output_path,
    const std::map<std::string, check::runtime::SharedAst, std::less<>>& view,
    const game::eu4::content::DefinitionModulePolicy& policy, WinningDefinitions* winners = nullptr);

// With the culture flag, what the module document defines goes into the index under the
// document's source id; without it nothing happens.
void index_module_cultures(bool culture, std::map<std::string, game::eu4::cultures::CultureIndex, std::less<>>& index,
                           const game::eu4::script::ParsedScriptFile& document);

// The top-level definition keys that the contributors (only the base game with `base_only`)
// define in the files at `paths`, as written; blank keys are left out.
std::set<std::string> collect_contributor_asts(std::span<const std::string> paths,
                                                  const input::resolve::InventoryDocuments& documents,
                                                  const check::runtime::VerifiedAstStore& store, bool base_only);

}  // namespace kelm::model::merge
