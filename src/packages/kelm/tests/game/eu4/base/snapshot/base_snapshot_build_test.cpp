/*
 * Builds snapshots from small game trees on disk and checks the bytes, the stage profile and the
 * failures. The round trip decodes a built bundle and compares it with an index computed straight
 * from the same files, so an error in encoding or decoding shows up as a difference. A build
 * records into an observer passed by reference; the profile is then obtained by moving the
 * observer into finish(), which must therefore come after the build.
 */
#include "kelm/game/eu4/base/snapshot/base_snapshot_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tbb/task_arena.h>

#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"
#include "kelm/game/eu4/base/snapshot/snapshot_decoder.h"
#include "kelm/game/eu4/base/snapshot/game_root.h"
#include "kelm/game/eu4/script/documents/document_discovery.h"
#include "kelm/game/eu4/script/documents/document_index.h"
#include "kelm/game/eu4/script/documents/document_loading.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/model/game_path/game_path.h"
#include "snapshot_fixture.h"

namespace kelm::game::eu4::base::snapshot {
namespace {

namespace documents = script::documents;
using testing::FixtureGame;

// Gives the reference side of the round trip: it runs the walk, discovery and parsing without any
// snapshot. The documents' order matters, because the decoded scripts are later compared with them
// index by index.
documents::LoadedTextDocuments load_directly(const std::filesystem::path& root) {
  std::vector<model::game_path::GamePathBuf> paths;
  const auto inventory = walk_game_inventory(root).value();
  for (const auto& p : inventory) paths.push_back(*model::game_path::GamePathBuf::parse(p));
  return documents::parse_text_documents("__game__eu4", root, documents::discover_text_documents_from_paths(root, paths),
                                         script::read_and_parse_script_file);
}

// With no version given, the build has to detect one under the root; a given version is used as it
// stands, surrounding spaces included.
std::expected<BuiltBaseSnapshot, std::string> build(const std::filesystem::path& root, BaseBuildObserver& observer,
                                                    std::optional<std::string> version = std::nullopt) {
  return build_base_snapshot_with_observer(profile::Eu4{}, root, version, walk_game_inventory, observer);
}

std::vector<std::string> stage_names(const BaseBuildProfile& profile) {
  std::vector<std::string> names;
  for (const auto& s : profile.stages) names.push_back(s.name);
  return names;
}

TEST(BaseSnapshotBuild, RoundTripEqualsTheDirectIndex) {
  FixtureGame game;
  auto observer = BaseBuildObserver::silent("eu4");
  auto built = build(game.root.path(), observer);
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(built->asset_name, "kelm-eu4-base-snapshot-1.37.5.bin");
  // A SHA-256 digest is 32 bytes, hence 64 hex digits.
  EXPECT_EQ(built->sha256.size(), 64u);

  auto decoded = decode_snapshot_bundle(built->snapshot_bytes);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->game, "eu4");
  EXPECT_EQ(decoded->game_version, "1.37.5");
  EXPECT_EQ(decoded->generated_by_cli_version, "0.0.2");

  auto loaded = load_directly(game.root.path());
  auto direct = documents::build_semantic_index_from_documents(loaded.documents);
  // The fixture must fill these lists; otherwise the equality below could hold between empty lists
  // and prove nothing about them.
  ASSERT_FALSE(direct.symbol_definitions.empty());
  ASSERT_FALSE(direct.localisation_duplicates.empty());
  ASSERT_FALSE(direct.csv_rows.empty());
  ASSERT_FALSE(direct.json_properties.empty());
  ASSERT_FALSE(direct.ui_definitions.empty());
  ASSERT_FALSE(direct.parse_issues.empty());
  auto rebuilt = decoded->to_semantic_index();
  // The listed changes: no parse issues, declared scope types folded into empty scope sets.
  direct.parse_issues.clear();
  // The rebuilt index holds a known `this` scope in a scope set that would otherwise be empty. The
  // same folding is applied to the direct index, and sets that already have scopes stay untouched,
  // so that the two can be compared whole.
  for (auto& d : direct.symbol_definitions) {
    if (d.inferred_scopes.empty() && d.inferred_this.is_known()) d.inferred_scopes.insert(d.inferred_this.scope);
  }
  EXPECT_EQ(rebuilt, direct);
  const auto effect = std::ranges::find(rebuilt.symbol_definitions, std::string("ME_give_claims"),
                                        &model::semantic::SymbolDefinition::name);
  ASSERT_NE(effect, rebuilt.symbol_definitions.end());
  EXPECT_TRUE(effect->param_contract.has_value());

  auto scripts = decoded->decode_parsed_scripts(game.root.path());
  ASSERT_TRUE(scripts) << scripts.error();
  // These pointers refer into loaded.documents, so `loaded` must stay alive and unchanged while
  // they are used. Documents of other types are skipped, because the snapshot's script list is
  // compared with parsed scripts alone.
  std::vector<const script::ParsedScriptFile*> originals;
  for (const auto& d : loaded.documents) {
    if (const auto* f = std::get_if<script::ParsedScriptFile>(&d)) originals.push_back(f);
  }
  // A fatal check, since the loop indexes both lists with the same counter.
  ASSERT_EQ(scripts->size(), originals.size());
  for (std::size_t i = 0; i < originals.size(); ++i) {
    const auto& got = (*scripts)[i];
    const auto& want = *originals[i];
    EXPECT_EQ(got.relative_path, want.relative_path);
    // The decoded absolute path must lie under the root handed to decode_parsed_scripts.
    EXPECT_EQ(got.path, game.root.path() / want.relative_path);
    EXPECT_EQ(got.ast, want.ast);
    EXPECT_EQ(got.source, want.source);
    EXPECT_EQ(got.parse_issues, want.parse_issues);
    EXPECT_EQ(got.module_name, want.module_name);
    EXPECT_EQ(got.file_kind, want.file_kind);
    EXPECT_EQ(got.content_family, want.content_family);
    // Decoded scripts are marked as cache hits, whether or not the original came from the parse
    // cache.
    EXPECT_TRUE(got.parse_cache_hit);
  }
}

TEST(BaseSnapshotBuild, StagesCountersAndProfile) {
  FixtureGame game;
  auto observer = BaseBuildObserver::silent("eu4");
  auto built = build(game.root.path(), observer);
  ASSERT_TRUE(built) << built.error();
  const auto profile = std::move(observer).finish();
  // The names are compared in order, and the checks below index the stages by position. Adding or
  // moving a stage means updating those indices too.
  EXPECT_EQ(stage_names(profile),
            (std::vector<std::string>{"detect_version", "collect_inventory", "discover_documents", "parse_documents",
                                      "build_semantic_index", "materialize_snapshot", "encode_snapshot"}));
  EXPECT_EQ(profile.game_version, "1.37.5");
  // "1.37.5" has six characters.
  EXPECT_EQ(profile.stages[0].counts.at("version_length"), 6u);
  EXPECT_EQ(profile.inventory_file_count, profile.stages[1].counts.at("file_count"));
  EXPECT_EQ(profile.counts.at("encoded_size_bytes"), built->snapshot_bytes.size());
  EXPECT_EQ(profile.encoded_sections.size(), 6u);
  EXPECT_EQ(profile.stages[2].counts.at("localisation_documents"), 1u);
  EXPECT_EQ(profile.stages[2].counts.at("csv_documents"), 1u);
  for (const char* key : {"inventory_file_count", "document_count", "clausewitz_mainline_documents",
                          "json_parse_issue_count", "parse_cache_hits", "parse_cache_misses", "scopes",
                          "symbol_definitions", "symbol_references", "ui_definitions", "localisation_definitions"}) {
    EXPECT_TRUE(profile.counts.contains(key)) << key;
  }
  // This name must stay out of the merged totals, unlike the keys listed above.
  EXPECT_FALSE(profile.counts.contains("parsed_documents"));
  const auto& encode = profile.stages[6].counts;
  EXPECT_EQ(encode.at("section_count"), 6u);
  EXPECT_EQ(encode.at("encoded_size_bytes"), built->snapshot_bytes.size());
  EXPECT_TRUE(encode.contains("parsed_scripts_compressed_bytes"));

  // A second build of the unchanged game is served by the parse cache.
  auto again = BaseBuildObserver::silent("eu4");
  ASSERT_TRUE(build(game.root.path(), again));
  const auto warm = std::move(again).finish();
  EXPECT_EQ(warm.counts.at("parse_cache_misses"), 0u);
  // What the first build missed, the second must find. With 2 hits and 5 misses at first, the
  // second build has to report 7 hits and 0 misses.
  EXPECT_EQ(warm.counts.at("parse_cache_hits"),
            profile.counts.at("parse_cache_hits") + profile.counts.at("parse_cache_misses"));
}

TEST(BaseSnapshotBuild, SameBytesOnOneAndFourThreads) {
  FixtureGame game;
  std::vector<std::uint8_t> bytes[2];
  int i = 0;
  // The arena caps how many threads can work on the build, so the first run is serial and the
  // second may interleave. Equal bytes mean that the output does not depend on the order in which
  // tasks finish.
  for (int threads : {1, 4}) {
    tbb::task_arena arena(threads);
    arena.execute([&] {
      auto observer = BaseBuildObserver::silent("eu4");
      auto built = build(game.root.path(), observer);
      // ASSERT_TRUE returns from the lambda alone, so the loop goes on after a failed build, and
      // `i` advances only on success.
      ASSERT_TRUE(built) << built.error();
      bytes[i++] = std::move(built->snapshot_bytes);
    });
  }
  EXPECT_EQ(bytes[0], bytes[1]);
}

// The directory is empty, so there is no version file to detect. The failed stage is still
// recorded, the later ones never start, and the profile's version stays empty.
TEST(BaseSnapshotBuild, MissingVersionFailsInTheFirstStage) {
  kelm::testing::TempDir root;
  auto observer = BaseBuildObserver::silent("eu4");
  auto built = build(root.path(), observer);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "failed to detect eu4 version; provide --game-version or make sure a version file exists "
                           "under " + root.path().string());
  const auto profile = std::move(observer).finish();
  EXPECT_EQ(profile.stages.size(), 1u);
  EXPECT_EQ(profile.game_version, "");
}

TEST(BaseSnapshotBuild, UnwalkableRootFailsInTheInventoryStage) {
  kelm::testing::TempDir dir;
  auto observer = BaseBuildObserver::silent("eu4");
  // The root does not exist, but the given version lets the first stage pass, so the failure comes
  // from the walk. The eight characters of the version plus two spaces give the length of 10
  // checked below.
  auto built = build(dir / "missing", observer, " 1.37.5.0 ");
  ASSERT_FALSE(built);
  // Only the start is fixed, because the text after the colon is the underlying cause.
  EXPECT_TRUE(built.error().starts_with("failed to inventory " + (dir / "missing").string() + ": ")) << built.error();
  const auto profile = std::move(observer).finish();
  EXPECT_EQ(profile.stages.size(), 2u);
  EXPECT_EQ(profile.game_version, " 1.37.5.0 ");
  EXPECT_EQ(profile.stages[0].counts.at("version_length"), 10u);
}

TEST(BaseSnapshotBuild, EmptyGameStillBuilds) {
  kelm::testing::TempDir root;
  kelm::testing::TempDir cache;
  kelm::testing::ScopedEnv env;
  // Points the cache at a directory of this test's own. `env` is declared after `cache`, so it is
  // destroyed before that directory is.
  env.set("KELM_CACHE_ROOT", cache.path().string());
  root.write("readme.txt", "outside the content roots");
  auto observer = BaseBuildObserver::silent("eu4");
  auto built = build(root.path(), observer, "1.37.5");
  ASSERT_TRUE(built) << built.error();
  const auto profile = std::move(observer).finish();
  EXPECT_EQ(profile.stages[1].counts.at("file_count"), 0u);
  // With nothing discovered, the stage reports the total alone and leaves out the counts per
  // document family.
  EXPECT_EQ(profile.stages[2].counts, (StageCounts{{"document_count", 0}}));
  const auto& materialize = profile.stages[5].counts;
  EXPECT_EQ(materialize.at("parsed_scripts"), 0u);
  // An empty script list still encodes to 8 bytes, so this size cannot be used to test for
  // emptiness.
  EXPECT_EQ(materialize.at("parsed_scripts_bytes"), 8u);
  // This is 14 even though the inventory has no files, so it is not a file count.
  EXPECT_EQ(materialize.at("inventory_documents_items"), 14u);
  auto decoded = decode_snapshot_bundle(built->snapshot_bytes);
  ASSERT_TRUE(decoded) << decoded.error();
  auto scripts = decoded->decode_parsed_scripts(root.path());
  ASSERT_TRUE(scripts);
  EXPECT_TRUE(scripts->empty());
}

}  // namespace
}  // namespace kelm::game::eu4::base::snapshot
