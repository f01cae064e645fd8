// Each real mod under $KELM_REALDATA (skipped when unset or absent) is built, stored as a
// snapshot and loaded back equal, and a second request is a disk hit that passes the check
// against the mod's files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "kelm/game/eu4/base/version/analysis_rules_version.h"
#include "kelm/input/file_filter/content_files.h"
#include "kelm/input/mod_snapshot/load_or_build.h"
#include "kelm/input/mod_snapshot/parse_mod_documents.h"
#include "kelm/input/mod_snapshot/process_map.h"
#include "kelm/input/mod_snapshot/progress_lines.h"
#include "kelm/input/mod_snapshot/store/mod_snapshot_store.h"
#include "snapshot_fixture.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::input::mod_snapshot {
namespace {

namespace fs = std::filesystem;

TEST(ModSnapshotRealInputs, EachModStoresAndLoadsBackEqual) {
  const char* base = std::getenv("KELM_REALDATA");
  if (base == nullptr || *base == '\0') GTEST_SKIP() << "KELM_REALDATA is not set";
  kelm::testing::TempDir cache;
  kelm::testing::ScopedEnv env;
  env.set("KELM_CACHE_ROOT", cache.path().string());
  ProgressLineSink previous = set_progress_line_sink([](std::string_view) {});
  const file_filter::FileFilter filter;
  const std::string& version = game::eu4::base::version::per_mod_snapshot_tag();
  for (const char* name : {"vanillaplus", "national-ideas-revised", "grotaclas-bugfixes", "missions-expanded-vu", "vu-1.37-martyrdom"}) {
    const fs::path root = fs::path(base) / name;
    if (!fs::is_directory(root)) continue;
    SCOPED_TRACE(name);
    auto files = file_filter::collect_content_files(root, filter, name);
    ASSERT_TRUE(files.has_value()) << files.error().display();
    ParsedModDocuments parsed = parse_mod_documents(name, root, *files, filter);
    const store::CachedModData built = parsed.data;
    for (const auto& identity : built.input_identities) EXPECT_TRUE(identity.has_value());

    const store::ModSnapshotStore snapshots = store::ModSnapshotStore::open_default();
    auto [back, outcome] = snapshots.store(name, version, "eu4", std::move(parsed.data));
    ASSERT_TRUE(outcome.stored()) << outcome.error();
    auto loaded = store::load_snapshot_file(snapshots.snapshot_path(name, version, "eu4"), name, version, "eu4");
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_TRUE(*loaded == built);
    std::printf("%s: documents=%zu archive_bytes=%llu file_bytes=%llu\n", name, built.semantic_index.documents.size(),
                static_cast<unsigned long long>(outcome.sizes().uncompressed_bytes),
                static_cast<unsigned long long>(outcome.sizes().compressed_bytes));

    reset_mod_snapshots_for_tests();
    auto hit = load_or_build_mod_snapshot("eu4", fixture::resolved_mod(name, root), filter, std::string(name));
    ASSERT_TRUE(hit.has_value() && hit->has_value());
    EXPECT_TRUE((*hit)->from_disk_cache);
  }
  reset_mod_snapshots_for_tests();
  set_progress_line_sink(std::move(previous));
}

}  // namespace
}  // namespace kelm::input::mod_snapshot
