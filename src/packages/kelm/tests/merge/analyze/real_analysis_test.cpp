// The realistic playset of the real mods analysed end to end over the real base game with each
// backend; skipped when the real inputs are absent.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "input/resolve/fake_base_game_data.h"
#include "merge/real_playset.h"
#include "kelm/merge/analyze/analysis_hooks.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::merge::analyze {
namespace {

namespace fs = std::filesystem;
namespace snapshot = game::eu4::base::snapshot;

// The run passes with PartialSuccess or Blocked as well: real mods may conflict, so only engine
// failures and a Fatal status count against a backend.
TEST(RealAnalysis, TheRealisticPlaysetAnalysesWithEachBackend) {
  const auto playset = merge::real_inputs::realistic_playset();
  if (!playset) GTEST_SKIP() << playset.error();

  kelm::testing::TempDir dir;
  kelm::testing::ScopedEnv env;
  // Cache, data and config roots all lie below the temporary directory, so that the run does not
  // pick up the user's own settings or cached results.
  env.set("KELM_CACHE_ROOT", (dir.path() / "cache").string());
  env.set("KELM_DATA_DIR", (dir.path() / "data").string());
  env.set("KELM_CONFIG_DIR", (dir.path() / "config").string());
  std::ofstream(dir.path() / "kelm.toml") << playset->toml;
  auto real_base = merge::real_inputs::decoded_real_base(playset->game);
  ASSERT_TRUE(real_base) << real_base.error();
  input::testing::FakeBaseGameData& base = *real_base;

  AnalysisHooks hooks;
  // The hooks hold a pointer into real_base, which therefore has to outlive both rounds of the
  // loop.
  hooks.base_data = &base;
  hooks.installed_snapshot = [&](std::string_view, std::string_view)
      -> std::expected<std::optional<snapshot::InstalledBaseSnapshotIdentity>, std::string> {
    // Whatever is asked for, the answer is the hash of the snapshot that base itself holds, so the
    // installed identity and the data agree.
    snapshot::InstalledBaseSnapshotIdentity identity;
    identity.sha256 = base.installed->snapshot_sha256;
    return identity;
  };
  for (const auto backend : {model::merge::MergeBackendId::GumtreePcsNway, model::merge::MergeBackendId::AddressPatch}) {
    SCOPED_TRACE(std::string(model::merge::merge_backend_id_name(backend)));
    // Options and request are moved into the analysis, so each backend needs its own; the project
    // file, output directory and cache root are shared by both rounds.
    MergeOptions options;
    options.output_dir = dir.path() / "merged";
    options.workers = 8;
    IgnoreProgress progress;
    const CancellationToken token;
    input::request::InputRequest request(input::request::InputSource::from_path(dir.path() / "kelm.toml"), {});
    ::testing::internal::CaptureStderr();
    auto merge = analyze_merge_with_hooks(std::move(request), std::move(options), backend, progress, token, hooks);
    // The capture ends before the assertion, which returns from the test on failure and prints the
    // log with the error.
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(merge.has_value()) << merge.error().display() << "\n" << log;
    EXPECT_EQ(merge->report.engine_failure_count, 0u);
    EXPECT_NE(merge->report.status, model::merge::MergeReportStatus::Fatal);
  }
}

}  // namespace
}  // namespace kelm::merge::analyze
