/*
 * Fills a VerifiedAstStore from two sources without parsing a script here. Base-game records are
 * located up front and stored as closures that decode on demand, while mod files become records of
 * size, digest and parse status that the store verifies when it loads them. A base snapshot whose
 * records cannot be located contributes no trees and costs a warning, but a mod file that cannot
 * be bound ends the build.
 */
#include "kelm/input/inventory/semantic_snapshot_inputs.h"

#include <map>
#include <memory>

#include <fmt/format.h>

#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"
#include "kelm/game/eu4/script/documents/document_discovery.h"
#include "kelm/logging/log.h"

namespace kelm::check {
namespace {

using game::eu4::base::snapshot::BaseAnalysisSnapshot;
using game::eu4::base::snapshot::ParsedScriptPlace;
using runtime::AstKey;
using runtime::AstResult;

// Each base-game file's place in the snapshot's parsed scripts, every record checked now; the
// trees themselves are decoded when first asked for.
std::expected<std::map<AstKey, ParsedScriptPlace>, std::string> locate_base_trees(
    const BaseAnalysisSnapshot& snapshot) {
  auto places = snapshot.locate_parsed_scripts();
  if (!places) return std::unexpected(std::move(places.error()));
  std::map<AstKey, ParsedScriptPlace> located;
  for (auto& place : *places) {
    AstKey key{place.mod_id, place.relative_path};
    // Checked explicitly because emplace would silently keep the first of two records with the
    // same key.
    if (located.contains(key))
      return std::unexpected(fmt::format("base parsed scripts list {}:{} more than once", key.first, key.second));
    located.emplace(std::move(key), std::move(place));
  }
  return located;
}

bool is_script_document(std::string_view path) {
  return game::eu4::script::documents::classify_document_family(path) == model::semantic::DocumentFamily::Clausewitz;
}

}  // namespace

std::expected<runtime::VerifiedAstStore, std::string> collect_semantic_snapshot_inputs(
    std::span<const input::resolve::ResolvedMod> mods,
    std::span<const std::optional<input::mod_snapshot::ModSemanticSnapshot>> snapshots,
    std::shared_ptr<const BaseAnalysisSnapshot> base_snapshot, const std::optional<std::filesystem::path>& game_root) {
  runtime::VerifiedAstStore store;
  if (base_snapshot != nullptr) {
    auto located = locate_base_trees(*base_snapshot);
    if (located) {
      // One shared root serves all the closures; it is an empty path when no game root is given.
      const auto root = std::make_shared<const std::filesystem::path>(game_root.value_or(std::filesystem::path()));
      for (auto& [key, place] : *located) {
        // Each closure holds its own reference to the base snapshot, so the snapshot outlives this
        // call for as long as an undecoded entry may need it.
        store.insert_stored(key, [base_snapshot, root, place = std::move(place)]() -> AstResult {
          auto file = base_snapshot->decode_parsed_script(place, *root);
          if (!file) return std::unexpected(std::move(file.error()));
          return std::make_shared<const game::eu4::script::ParsedScriptFile>(std::move(*file));
        });
      }
    } else {
      // locate_base_trees returns all places or none, so no base tree has been stored at this
      // point; the mods below are still bound.
      logging::log_fields(logging::Level::Warn, kInputScriptsLogTarget, {logging::field("error", located.error())},
                          "failed to decode base parsed script cache; merge planning requires a rebuilt base snapshot");
    }
  }

  // Mods past the end of `snapshots` are left out here, without the debug message that an empty
  // entry gets.
  const auto count = std::min(mods.size(), snapshots.size());
  for (std::size_t i = 0; i < count; ++i) {
    const auto& mod = mods[i];
    const auto& snapshot = snapshots[i];
    if (!snapshot) {
      logging::log_fields(logging::Level::Debug, kInputScriptsLogTarget, {logging::field("mod_id", mod.steam_id_text)},
                          "no parsed script snapshot for mod");
      continue;
    }
    if (!mod.root) continue;
    for (const auto& [path, identity] : snapshot->input_identity_by_path) {
      if (!is_script_document(path.as_str())) continue;
      auto script = std::make_unique<runtime::SnapshotBoundScript>();
      script->mod_id = mod.steam_id_text;
      script->game_path = path.as_str();
      // Both locations start out equal but serve different steps: the store compares
      // recorded_location with the contributor's location and reads the bytes from file_path.
      script->recorded_location = path.as_path().to_physical(*mod.root);
      script->file_path = script->recorded_location;
      script->expected_size = identity.size;
      script->expected_digest = identity.digest;
      // A path without a recorded status keeps an empty expectation, which the store later refuses
      // to treat as a match.
      if (const auto hint = snapshot->parse_ok_by_path.find(path); hint != snapshot->parse_ok_by_path.end())
        script->expected_parse_ok = hint->second;
      // The key is mod id and path, so two mods with the same steam_id_text that both list one
      // script path fail the build here.
      if (auto inserted = store.insert_snapshot_bound(std::move(script)); !inserted)
        return std::unexpected(std::move(inserted.error()));
    }
  }
  return store;
}

}  // namespace kelm::check
