#pragma once
// A small playset for the culture adaptation: files of the base game and of a few mods, parsed
// into the run's syntax-tree store, listed by game path, and indexed per mod as the merge's
// inputs are.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"
#include "kelm/game/eu4/script/build_semantic_index.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/input/resolve/input_inventory.h"
#include "kelm/platform/hash/sha256.h"
#include "kelm/project/cultures/culture_config.h"

namespace kelm::merge::transform::culture::adapt {

inline constexpr std::string_view kBaseGame = "__game__eu4";
inline constexpr std::string_view kCultures00 = "common/cultures/00_cultures.txt";

struct CulturePlaysetFixture {
  kelm::input::resolve::InputInventory inputs;
  std::map<std::string, std::vector<game::eu4::script::ParsedScriptFile>, std::less<>> indexed;  // by mod
  std::map<std::pair<std::string, std::string>, std::string> texts;  // (mod, path) -> text

  void add_mod(const std::string& id) {
    kelm::input::resolve::ResolvedMod mod;
    mod.steam_id_text = id;
    mod.root = "/roots/" + id;
    inputs.mods.push_back(std::move(mod));
  }

  // A file of the base game (kBaseGame) or of an added mod; `broken` adds an unrepaired issue.
  void file(std::string_view mod, std::string_view path, std::string_view text, bool broken = false) {
    auto parsed = game::eu4::script::parser::parse_clausewitz_content(path, text);
    auto document = game::eu4::script::ParsedScriptFile::make(mod, std::nullopt, std::move(parsed), false,
                                                              std::string(text));
    if (broken)
      document.parse_issues.push_back(model::semantic::parse_issue_at(mod, path, 1, 1, "unexpected closing brace"));
    const bool base = mod == kBaseGame;
    std::uint64_t precedence = 0;
    for (std::size_t i = 0; i < inputs.mods.size(); ++i)
      if (inputs.mods[i].steam_id_text == mod) precedence = i + 1;
    auto& contributors = inputs.documents[std::string(path)];
    contributors.push_back(kelm::input::resolve::InventoryContributor{.contributor = std::string(mod),
                                                                      .root = "/roots/" + std::string(mod),
                                                                      .path = std::string(path),
                                                                      .precedence = precedence,
                                                                      .is_base_game = base,
                                                                      .parse_ok = true});
    if (!base) indexed[std::string(mod)].push_back(document);
    texts[{std::string(mod), std::string(path)}] = std::string(text);
    inputs.semantic_snapshot_inputs.insert_loaded(
        std::make_shared<const game::eu4::script::ParsedScriptFile>(std::move(document)));
  }

  // The mods' indexes and, unless there is no base game, an analysed base without records.
  kelm::input::resolve::InputInventory& finish(bool analysed_base = true) {
    for (const auto& mod : inputs.mods) {
      kelm::input::mod_snapshot::ModSemanticSnapshot snapshot;
      if (const auto files = indexed.find(mod.steam_id_text); files != indexed.end())
        snapshot.semantic_index = game::eu4::script::build_semantic_index(files->second);
      inputs.mod_snapshots.push_back(std::move(snapshot));
    }
    if (analysed_base) inputs.base_snapshot = std::make_shared<game::eu4::base::snapshot::BaseAnalysisSnapshot>();
    return inputs;
  }

  // A reviewed rename of a culture in a file of this fixture, bound to that file's text.
  project::cultures::CultureRenameEntry rename(std::string from, std::string to, const std::string& mod,
                                               std::string_view file = kCultures00) const {
    const auto text = texts.find({mod, std::string(file)});
    const std::string sha =
        platform::hash::sha256_hex(text == texts.end() ? std::string_view() : std::string_view(text->second));
    return {std::move(from), std::move(to), mod, std::string(file), sha};
  }
};

}  // namespace kelm::merge::transform::culture::adapt
