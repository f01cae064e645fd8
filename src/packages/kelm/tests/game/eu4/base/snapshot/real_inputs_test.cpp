// Builds the base snapshot of the real game under $KELM_REALDATA (skipped when unset), decodes it
// (also through its decoded file) and compares it with an index built directly from the same files.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "kelm/game/eu4/base/snapshot/base_snapshot_build.h"
#include "kelm/game/eu4/base/snapshot/decoded_file.h"
#include "kelm/game/eu4/base/snapshot/game_root.h"
#include "kelm/game/eu4/base/snapshot/snapshot_decoder.h"
#include "kelm/game/eu4/base/snapshot/snapshot_encoder.h"
#include "kelm/game/eu4/script/documents/document_discovery.h"
#include "kelm/game/eu4/script/documents/document_index.h"
#include "kelm/game/eu4/script/documents/document_loading.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/model/drop_in_background.h"
#include "kelm/model/game_path/game_path.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::game::eu4::base::snapshot {
namespace {

namespace documents = script::documents;

TEST(BaseSnapshotRealInputs, BaseGameBuildsDecodesAndMatchesTheDirectIndex) {
  const char* realdata = std::getenv("KELM_REALDATA");
  if (realdata == nullptr) GTEST_SKIP() << "KELM_REALDATA is not set";
  const std::filesystem::path root = std::filesystem::path(realdata) / "eu4-vanilla-1.36";
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << root << " is missing";
  kelm::testing::TempDir cache;
  kelm::testing::ScopedEnv env;
  env.set("KELM_CACHE_ROOT", cache.path().string());

  EXPECT_EQ(detect_game_version(root), "1.36.2");
  auto observer = BaseBuildObserver::silent("eu4");
  auto built = build_base_snapshot_with_observer(profile::Eu4{}, root, std::nullopt, walk_game_inventory, observer);
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(built->asset_name, "kelm-eu4-base-snapshot-1.36.2.bin");
  const auto profile = std::move(observer).finish();
  for (const auto& s : profile.encoded_sections) {
    std::printf("section=%s uncompressed_bytes=%llu compressed_bytes=%llu\n", s.name.c_str(),
                static_cast<unsigned long long>(s.uncompressed_bytes), static_cast<unsigned long long>(s.compressed_bytes));
  }

  auto decoded = decode_snapshot_bundle(built->snapshot_bytes);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->game_version, "1.36.2");
  // Through the decoded file: the first load writes it, the second maps it; both hold exactly
  // what the bundle decodes to, so every report built on them is the same.
  const std::string digest = sha256_hex(built->snapshot_bytes);
  auto rebuilt = decoded->to_semantic_index();
  for (const char* load : {"first", "mapped"}) {
    auto through_file = decode_with_decoded_file([&] { return built->snapshot_bytes; }, digest);
    model::wait_for_background_releases();  // the first load writes the file in the background
    ASSERT_TRUE(through_file) << load << ": " << through_file.error();
    EXPECT_TRUE(*through_file == *decoded) << load << " load differs from the bundle's decode";
    // The check's index, read from the records left in the mapping.
    EXPECT_TRUE(through_file->mapped_index.present()) << load;
    EXPECT_TRUE(through_file->to_semantic_index() == rebuilt) << load << " load makes another index";
  }
  EXPECT_TRUE(open_decoded_file(decoded_file_path(cache.path(), digest), digest).has_value());

  std::vector<model::game_path::GamePathBuf> paths;
  const auto inventory = walk_game_inventory(root).value();
  for (const auto& p : inventory) paths.push_back(*model::game_path::GamePathBuf::parse(p));
  auto loaded = documents::parse_text_documents("__game__eu4", root, documents::discover_text_documents_from_paths(root, paths),
                                                script::read_and_parse_script_file);
  auto direct = documents::build_semantic_index_from_owned_documents(std::move(loaded.documents));
  direct.parse_issues.clear();
  for (auto& d : direct.symbol_definitions) {
    if (d.inferred_scopes.empty() && d.inferred_this.is_known()) d.inferred_scopes.insert(d.inferred_this.scope);
  }
  EXPECT_EQ(rebuilt.documents.size(), direct.documents.size());
  EXPECT_EQ(rebuilt.scopes.size(), direct.scopes.size());
  EXPECT_TRUE(rebuilt == direct) << "the decoded index differs from the direct one";

  auto scripts = decoded->decode_parsed_scripts(root);
  ASSERT_TRUE(scripts) << scripts.error();
  EXPECT_EQ(scripts->size(), profile.stages.at(5).counts.at("parsed_scripts"));
  std::printf("documents=%zu scopes=%zu definitions=%zu snapshot_bytes=%zu parsed_scripts=%zu\n",
              rebuilt.documents.size(), rebuilt.scopes.size(), rebuilt.symbol_definitions.size(),
              built->snapshot_bytes.size(), scripts->size());
}

}  // namespace
}  // namespace kelm::game::eu4::base::snapshot
