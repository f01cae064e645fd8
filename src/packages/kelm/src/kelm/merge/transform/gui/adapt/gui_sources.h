#pragma once
// What the GUI migration reads of the merged playset, each file once: the mods' GUI layouts, the
// winning custom GUI, scripted, customizable-localisation and map files, and every localisation
// file. Every mod file read is bound to the digest of its bytes.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelm/game/eu4/derived_localisation/effective_localisation.h"
#include "kelm/game/eu4/gui/decision/picker/picker_inputs.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/transform/input/source_bindings.h"

namespace kelm::merge::transform::gui::adapt {

using game::eu4::script::parser::AstFile;

struct DecodedSource {
  std::string path;
  std::string text;
};

struct LocalisationInput {
  std::uint64_t precedence = 0;
  std::vector<std::uint8_t> bytes;
};

struct GuiSources {
  std::vector<AstFile> gui_documents;         // path order, contributor order within a path
  std::vector<AstFile> custom_gui_documents;  // the winners
  std::vector<DecodedSource> scripted_effects;
  std::vector<DecodedSource> scripted_triggers;
  std::vector<AstFile> custom_localisation;
  std::vector<LocalisationInput> localisation;  // scan order
  std::optional<AstFile> regions;
  std::optional<AstFile> superregions;
  // Definition name -> mod id of the winner of its file; a later file replaces an earlier entry.
  std::map<std::string, std::string, std::less<>> button_owners;
  // Custom GUI path -> the mod winning it; paths the base game wins are not listed.
  std::map<std::string, std::string, std::less<>> custom_gui_winners;
  std::map<std::string, check::runtime::SharedAst, std::less<>> custom_gui_trees;
};

// The file's raw bytes: the store's text of a reviewed replacement, else the file on disk, bound
// when a mod provides it.
std::expected<std::vector<std::uint8_t>, error::MergeError> read_contributor_source(
    const kelm::input::resolve::InputInventory& inputs, const kelm::input::resolve::InventoryContributor& contributor,
    input::SourceBindings& bindings);

// Parsed under the game path, diagnostics dropped.
AstFile parse_contributor_source(std::string_view game_path, const std::vector<std::uint8_t>& bytes);
DecodedSource decode_contributor_source(std::string_view game_path, const std::vector<std::uint8_t>& bytes);

// Some mod wins a custom GUI file: without one no button can be migrated.
bool mod_wins_custom_gui(const kelm::input::resolve::InventoryDocuments& documents);

// The scan of every input path; the first file that cannot be read ends it.
std::expected<GuiSources, error::MergeError> scan_gui_sources(const kelm::input::resolve::InputInventory& inputs,
                                                             input::SourceBindings& bindings);

// The localisation inputs from the highest precedence down (scan order among equals), decoded
// on the thread pool and added in that order: one result for any number of threads.
game::eu4::derived_localisation::EffectiveLocalisation effective_localisation(std::vector<LocalisationInput> inputs);

// The map's regions and superregions; both empty unless both files were read.
game::eu4::gui::decision::picker::Geography map_geography(const std::optional<AstFile>& regions,
                                                          const std::optional<AstFile>& superregions);

// The keys of `map` whose value is `value`, in key order.
std::vector<std::string> keys_with_value(const std::map<std::string, std::string, std::less<>>& map, std::string_view value);

}  // namespace kelm::merge::transform::gui::adapt
