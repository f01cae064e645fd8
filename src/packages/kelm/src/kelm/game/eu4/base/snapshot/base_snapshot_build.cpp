/*
 * Builds the base game's snapshot from an installed game folder and hands back its encoded bytes,
 * their SHA-256 and the release asset name. Control runs through the observer's stages in a fixed
 * order: version, inventory, document discovery, parsing, semantic index, snapshot, then encoding.
 * Each stage fills a local declared outside its lambda that later stages read, so the stages
 * cannot be reordered. Failures in version detection, inventory or encoding end the build with an
 * error text, while the lambdas of the other four stages have no failure return and their results
 * are discarded. Counts go to the stage's own map and, for many of them, to the build-wide profile
 * too.
 */
#include "kelm/game/eu4/base/snapshot/base_snapshot_build.h"

#include <fmt/format.h>

#include <algorithm>

#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"
#include "kelm/game/eu4/base/snapshot/data_layout.h"
#include "kelm/game/eu4/base/snapshot/game_root.h"
#include "kelm/game/eu4/base/snapshot/snapshot_encoder.h"
#include "kelm/game/eu4/profile/content_root_walk.h"
#include "kelm/game/eu4/script/documents/document_discovery.h"
#include "kelm/game/eu4/script/documents/document_index.h"
#include "kelm/game/eu4/script/documents/document_loading.h"
#include "kelm/game/eu4/script/parse_cache/stored_parsed_script_file.h"
#include "kelm/game/eu4/script/path_order.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::game::eu4::base::snapshot {

namespace documents = script::documents;
using Result = std::expected<BuiltBaseSnapshot, std::string>;

namespace {

// For error messages only: the lossy conversion lets a path that is not valid UTF-8 still be
// printed, so the result must not be used to open a file.
std::string shown(const std::filesystem::path& p) { return util::to_lossy_utf8(p.native()); }

std::string_view family_counter_name(model::semantic::DocumentFamily family) {
  switch (family) {
    case model::semantic::DocumentFamily::Clausewitz:
      return "clausewitz";
    case model::semantic::DocumentFamily::Localisation:
      return "localisation";
    case model::semantic::DocumentFamily::Csv:
      return "csv";
    case model::semantic::DocumentFamily::Json:
      return "json";
  }
  // Reached only by a value outside the enumerators above. Leaving out a `default` lets compilers
  // warn when a new family is added without a name.
  return "unknown";
}

// The twelve per-family parse counters, families in their fixed order.
void add_parse_counters(StageCounts& counts, const DocumentParseStats& stats) {
  // These prefixes become part of the counter names. The Clausewitz prefix here differs from the
  // plain "clausewitz" that the discovery stage counts under, so the two stages' counters have
  // different keys.
  const std::pair<std::string_view, const documents::FamilyParseStats*> families[] = {
      {"clausewitz_mainline", &stats.clausewitz},
      {"localisation", &stats.localisation},
      {"csv", &stats.csv},
      {"json", &stats.json},
  };
  for (const auto& [name, f] : families) {
    // With 3 CSV documents of which 1 failed, this sets csv_documents to 3 and the next line sets
    // csv_parse_failed_documents to 1. Assignment replaces an earlier value, so adding the same
    // stats twice does not double them.
    counts[fmt::format("{}_documents", name)] = f->documents;
    counts[fmt::format("{}_parse_failed_documents", name)] = f->parse_failed_documents;
    counts[fmt::format("{}_parse_issue_count", name)] = f->issues;
  }
}

// Each key must already be in `from`, since `at` does not create a missing one; a value already in
// `into` is overwritten.
void copy_counters(StageCounts& into, const StageCounts& from, std::initializer_list<std::string_view> keys) {
  for (const auto key : keys) into.insert_or_assign(std::string(key), from.at(std::string(key)));
}

using Void = std::expected<std::monostate, std::string>;

}  // namespace

std::expected<std::vector<std::string>, std::string> walk_game_inventory(const std::filesystem::path& game_root) {
  std::error_code ec;
  if (!std::filesystem::is_directory(game_root, ec)) {
    // When the path exists but is not a directory, `ec` stays clear and has no useful message,
    // hence the fixed text.
    return std::unexpected(std::string(ec ? ec.message() : "not a directory"));
  }
  std::vector<std::string> paths;
  for (const auto& entry : profile::walk_content_roots(game_root)) {
    if (!entry.is_regular_file) continue;
    auto path = model::game_path::GamePathBuf::from_physical(game_root, entry.path);
    // Files whose path cannot be turned into a game path are left out silently. The comparison is
    // with the whole relative path, so only a descriptor.mod directly under the root is skipped,
    // not one in a subfolder.
    if (path && path->as_str() != "descriptor.mod") paths.emplace_back(path->as_str());
  }
  return paths;
}

Result build_base_snapshot_with_observer(const profile::Eu4& /*game*/, const std::filesystem::path& game_root,
                                         const std::optional<std::string>& game_version,
                                         const GameInventoryFn& inventory_fn, BaseBuildObserver& observer) {
  auto& profile = observer.profile();

  std::string version;
  if (auto r = observer.run_stage("detect_version", [&](StageCounts& k) -> Void {
        // A version given by the caller wins and detection is not run. The test is for presence,
        // not content, so a given empty string is taken as it is.
        if (game_version) {
          version = *game_version;
        } else if (auto detected = detect_game_version(game_root)) {
          version = std::move(*detected);
        } else {
          return std::unexpected(fmt::format(
              "failed to detect {} version; provide --game-version or make sure a version file exists under {}",
              kGameId, shown(game_root)));
        }
        k["version_length"] = version.size();
        return std::monostate{};
      });
      !r) {
    return std::unexpected(std::move(r.error()));
  }
  profile.game_version = version;

  std::vector<std::string> inventory;
  if (auto r = observer.run_stage("collect_inventory", [&](StageCounts& k) -> Void {
        auto listed = inventory_fn(game_root);
        if (!listed) return std::unexpected(fmt::format("failed to inventory {}: {}", shown(game_root), listed.error()));
        inventory = std::move(*listed);
        // Discovery and the stored inventory both take this order, so the order in which
        // `inventory_fn` lists files matters only between paths that compare equal.
        std::ranges::stable_sort(inventory, script::path_components_less);
        k["file_count"] = inventory.size();
        return std::monostate{};
      });
      !r) {
    return std::unexpected(std::move(r.error()));
  }
  profile.inventory_file_count = inventory.size();
  profile.counts["inventory_file_count"] = inventory.size();

  std::vector<documents::DiscoveredDocument> discovered;
  (void)observer.run_stage("discover_documents", [&](StageCounts& k) -> Void {
    std::vector<model::game_path::GamePathBuf> paths;
    paths.reserve(inventory.size());
    for (const auto& p : inventory) {
      // A path that does not parse is dropped from discovery but stays in the inventory: of 10
      // listed paths with 1 unparsable, file_count is 10 and discovery receives 9.
      if (auto path = model::game_path::GamePathBuf::parse(p)) paths.push_back(std::move(*path));
    }
    discovered = documents::discover_text_documents_from_paths(game_root, paths);
    k["document_count"] = discovered.size();
    for (const auto& d : discovered) {
      // The count starts from zero on first use, so a family without documents gets no entry at
      // all.
      k[fmt::format("{}_documents", sanitize_counter_name(family_counter_name(d.family)))] += 1;
    }
    return std::monostate{};
  });
  profile.document_count = discovered.size();
  profile.counts["document_count"] = discovered.size();

  const std::string mod_id = base_game_mod_id(kGameId);
  documents::LoadedTextDocuments loaded;
  (void)observer.run_stage("parse_documents", [&](StageCounts& k) -> Void {
    loaded = documents::parse_text_documents(mod_id, game_root, discovered, script::read_and_parse_script_file);
    k["parsed_documents"] = loaded.documents.size();
    add_parse_counters(k, loaded.stats);
    k["parse_cache_hits"] = loaded.stats.parse_cache_hits;
    k["parse_cache_misses"] = loaded.stats.parse_cache_misses;
    StageCounts& build = profile.counts;
    add_parse_counters(build, loaded.stats);
    build["parse_cache_hits"] = loaded.stats.parse_cache_hits;
    build["parse_cache_misses"] = loaded.stats.parse_cache_misses;
    return std::monostate{};
  });
  profile.parse_stats = loaded.stats;

  model::semantic::SemanticIndex index;
  (void)observer.run_stage("build_semantic_index", [&](StageCounts& k) -> Void {
    index = documents::build_semantic_index_from_documents(loaded.documents);
    k["scopes"] = index.scopes.size();
    k["symbol_definitions"] = index.symbol_definitions.size();
    k["symbol_references"] = index.symbol_references.size();
    k["ui_definitions"] = index.ui_definitions.size();
    k["localisation_definitions"] = index.localisation_definitions.size();
    // Must come after the assignments above, which create the keys being copied.
    copy_counters(profile.counts, k,
                  {"scopes", "symbol_definitions", "symbol_references", "ui_definitions", "localisation_definitions"});
    return std::monostate{};
  });

  BaseAnalysisSnapshot snapshot;
  (void)observer.run_stage("materialize_snapshot", [&](StageCounts& k) -> Void {
    // The stored scripts are written from the loaded files themselves; no tree is copied.
    std::vector<const script::ParsedScriptFile*> scripts;
    // The pointers refer into `loaded.documents`, which must stay unchanged until the scripts are
    // encoded. Documents of other kinds are passed over.
    for (const auto& d : loaded.documents) {
      if (const auto* file = std::get_if<script::ParsedScriptFile>(&d)) scripts.push_back(file);
    }
    auto parsed_scripts = script::parse_cache::encode_stored_parsed_script_files(scripts);
    k["parsed_scripts"] = scripts.size();
    k["parsed_scripts_bytes"] = parsed_scripts.size();
    // `inventory` and `parsed_scripts` are given away here, so their sizes had to be recorded
    // earlier. `version` is kept, as the asset name still needs it.
    snapshot = BaseAnalysisSnapshot::from_semantic_index_with_parsed_scripts(
        version, std::move(inventory), index, loaded.stats, std::move(parsed_scripts));
    k["metadata_fields"] = 4;
    k["inventory_documents_items"] = snapshot.inventory_documents_items();
    k["symbol_scope_items"] = snapshot.symbol_scope_items();
    k["localisation_ui_resources_items"] = snapshot.localisation_ui_resources_items();
    k["structured_data_items"] = snapshot.structured_data_items();
    k["parsed_scripts_bytes"] = snapshot.parsed_scripts.size();
    return std::monostate{};
  });
  // Nothing below reads these three. Emptying them before encoding keeps the parsed trees and the
  // index from being held alongside the encoded bytes.
  index = {};
  loaded = {};
  discovered = {};

  auto encoded = encode_snapshot(observer, snapshot);
  if (!encoded) return std::unexpected(std::move(encoded.error()));
  observer.set_encoded_size_bytes(encoded->bytes.size());
  observer.set_encoded_sections(encoded->sections);
  BuiltBaseSnapshot built;
  // The hash and the size reported above must be taken before the bytes are moved into the result.
  built.sha256 = sha256_hex(encoded->bytes);
  built.asset_name = release_asset_name(kGameId, version);
  built.snapshot_bytes = std::move(encoded->bytes);
  return built;
}

}  // namespace kelm::game::eu4::base::snapshot
