#pragma once
// Test helper: an input inventory of a few small script files for the base game and each mod,
// indexed by the real discovery, loading and indexing, with every file's syntax tree already in
// the inventory's store (so binding reads no file through a snapshot).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "check/index_fixture.h"
#include "kelm/check/runtime/binding/bind_runtime.h"
#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"
#include "kelm/input/resolve/input_inventory.h"
#include "kelm/playset/descriptor/replace_path.h"

namespace kelm::testing {

using FixtureFiles = std::vector<std::pair<std::string, std::string>>;  // game path, text

struct FixtureMod {
  std::string id;
  FixtureFiles files;
  std::optional<std::uint64_t> position;
  std::vector<std::string> dependencies;
  std::optional<std::string> descriptor_name;
  std::vector<std::string> replace_path;  // directories the descriptor hides from earlier contributors
};

class InventoryFixture {
 public:
  // `base`: the base game's files, or none for an input without a base snapshot.
  input::resolve::InputInventory build(const std::optional<FixtureFiles>& base, const std::vector<FixtureMod>& mods) {
    input::resolve::InputInventory inventory;
    std::uint64_t precedence = 0;
    if (base) {
      const auto id = check::runtime::binding::base_contributor_id();
      auto index = add_contributor(inventory, id, *base, precedence++, true);
      inventory.base_snapshot = std::make_shared<const game::eu4::base::snapshot::BaseAnalysisSnapshot>(
          game::eu4::base::snapshot::BaseAnalysisSnapshot::from_semantic_index_with_parsed_scripts(
              "1.37.5", paths_of(*base), index, {}, {}));
      inventory.game_version = "1.37.5";
    }
    for (const auto& mod : mods) {
      input::resolve::ResolvedMod resolved;
      resolved.steam_id_text = mod.id;
      resolved.entry.position = mod.position;
      resolved.root = dir_.path() / mod.id;
      playset::descriptor::ModDescriptor descriptor;
      descriptor.name = mod.descriptor_name.value_or(mod.id);
      descriptor.dependencies = mod.dependencies;
      for (const auto& directory : mod.replace_path)
        descriptor.replace_path.push_back(playset::descriptor::parse_replace_path(directory).value());
      resolved.descriptor = descriptor;
      input::mod_snapshot::ModSemanticSnapshot snapshot;
      snapshot.semantic_index = add_contributor(inventory, mod.id, mod.files, precedence++, false);
      inventory.mods.push_back(std::move(resolved));
      inventory.mod_snapshots.push_back(std::move(snapshot));
    }
    return inventory;
  }

  const std::filesystem::path& root() const { return dir_.path(); }

 private:
  static std::vector<std::string> paths_of(const FixtureFiles& files) {
    std::vector<std::string> paths;
    for (const auto& [path, text] : files) paths.push_back(path);
    return paths;
  }

  model::semantic::SemanticIndex add_contributor(input::resolve::InputInventory& inventory, const std::string& id,
                                                 const FixtureFiles& files, std::uint64_t precedence, bool base) {
    const auto root = dir_.path() / id;
    for (const auto& [path, text] : files) {
      dir_.write((std::filesystem::path(id) / path).string(), text);
      inventory.semantic_snapshot_inputs.insert_loaded(
          std::make_shared<const game::eu4::script::ParsedScriptFile>(parse_uncached(id, root, path).first));
      input::resolve::InventoryContributor entry;
      entry.contributor = id;
      entry.root = root;
      entry.path = path;
      entry.precedence = precedence;
      entry.is_base_game = base;
      entry.parse_ok = true;
      inventory.documents[path].push_back(std::move(entry));
    }
    return index_mod_folder(id, root, paths_of(files));
  }

  TempDir dir_;
};

}  // namespace kelm::testing
