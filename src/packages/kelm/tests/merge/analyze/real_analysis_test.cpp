// The realistic playset of the real mods analysed end to end over the real base game with each
// backend; skipped when the real inputs are absent.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "game/eu4/base/snapshot/base_snapshot_build.h"
#include "game/eu4/base/snapshot/snapshot_decoder.h"
#include "input/resolve/fake_base_game_data.h"
#include "merge/analyze/analysis_hooks.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::merge::analyze {
namespace {

namespace fs = std::filesystem;
namespace snapshot = game::eu4::base::snapshot;

const std::vector<std::string> kRealisticPlayset = {"vanillaplus", "national-ideas-revised", "grotaclas-bugfixes",
                                                    "missions-expanded-vu"};

TEST(RealAnalysis, TheRealisticPlaysetAnalysesWithEachBackend) {
  const char* root = std::getenv("KELM_REALDATA");
  if (root == nullptr || *root == '\0') GTEST_SKIP() << "KELM_REALDATA is not set";
  const fs::path game = fs::path(root) / "eu4-vanilla-1.36";
  std::string toml = "[project]\ngame = \"eu4\"\n";
  for (const auto& name : kRealisticPlayset) {
    const auto mod = fs::path(root) / name;
    if (!fs::is_directory(mod)) GTEST_SKIP() << "missing " << name;
    toml += fmt::format("\n[[project.mods]]\nid = \"{}\"\npath = \"{}\"\n", name, mod.string());
  }
  if (!fs::is_directory(game)) GTEST_SKIP() << "missing the base game";

  kelm::testing::TempDir dir;
  kelm::testing::ScopedEnv env;
  env.set("KELM_CACHE_ROOT", (dir.path() / "cache").string());
  env.set("KELM_DATA_DIR", (dir.path() / "data").string());
  env.set("KELM_CONFIG_DIR", (dir.path() / "config").string());
  std::ofstream(dir.path() / "kelm.toml") << toml;
  auto observer = snapshot::BaseBuildObserver::silent("eu4");
  auto built = snapshot::build_base_snapshot_with_observer(game::eu4::profile::Eu4{}, game, "1.36.2",
                                                           snapshot::walk_game_inventory, observer);
  ASSERT_TRUE(built) << built.error();
  auto decoded = snapshot::decode_snapshot_bundle(built->snapshot_bytes);
  ASSERT_TRUE(decoded) << decoded.error();
  const std::string sha(64, 'b');
  input::testing::FakeBaseGameData base;
  base.root = game;
  base.version = "1.36.2";
  base.installed = input::InstalledBaseSnapshotIdentity{"eu4", "1.36.2", sha};
  base.loaded = std::make_shared<const snapshot::BaseAnalysisSnapshot>(std::move(*decoded));

  AnalysisHooks hooks;
  hooks.base_data = &base;
  hooks.installed_snapshot = [&](std::string_view, std::string_view)
      -> std::expected<std::optional<snapshot::InstalledBaseSnapshotIdentity>, std::string> {
    snapshot::InstalledBaseSnapshotIdentity identity;
    identity.sha256 = sha;
    return identity;
  };
  for (const auto backend : {model::merge::MergeBackendId::GumtreePcsNway, model::merge::MergeBackendId::AddressPatch}) {
    SCOPED_TRACE(std::string(model::merge::merge_backend_id_name(backend)));
    MergeOptions options;
    options.output_dir = dir.path() / "merged";
    options.workers = 8;
    IgnoreProgress progress;
    const CancellationToken token;
    input::request::InputRequest request(input::request::InputSource::from_path(dir.path() / "kelm.toml"), {});
    ::testing::internal::CaptureStderr();
    auto merge = analyze_merge_with_hooks(std::move(request), std::move(options), backend, progress, token, hooks);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(merge.has_value()) << merge.error().display() << "\n" << log;
    EXPECT_EQ(merge->report.engine_failure_count, 0u);
    EXPECT_NE(merge->report.status, model::merge::MergeReportStatus::Fatal);
  }
}

}  // namespace
}  // namespace kelm::merge::analyze
