// The generated playset of many mods that each change the country ideas file, merged end to end
// over the real base game: every mod's change is in the output. Skipped without KELM_REALDATA.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "input/resolve/fake_base_game_data.h"
#include "kelm/merge/analyze/analysis_hooks.h"
#include "merge/real_playset.h"
#include "merge/scale_playset.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::merge::analyze {
namespace {

namespace fs = std::filesystem;
namespace snapshot = game::eu4::base::snapshot;

std::optional<fs::path> real_game() {
  const char* root = std::getenv("KELM_REALDATA");
  if (root == nullptr || *root == '\0') return std::nullopt;
  const fs::path game = fs::path(root) / "eu4-vanilla-1.36";
  if (!fs::is_regular_file(game / scale_playset::kIdeasFile)) return std::nullopt;
  return game;
}

std::string project_text(const scale_playset::ScalePlayset& playset) {
  std::string toml = "[project]\ngame = \"eu4\"\n";
  for (const auto& mod : playset.mods)
    toml += fmt::format("\n[[project.mods]]\nid = \"{}\"\npath = \"{}\"\n", mod.filename().string(), mod.string());
  return toml;
}

TEST(ScalePlayset, TheBaseGameHoldsNoneOfTheChanges) {
  const auto game = real_game();
  if (!game) GTEST_SKIP() << "no real base game";
  kelm::testing::TempDir dir;
  const auto playset = scale_playset::write_scale_playset(*game, dir.path(), 3, false);
  ASSERT_EQ(playset.changes.size(), 3u);
  EXPECT_EQ(scale_playset::scale_changes_present(*game, playset, false).present, 0u);
  // Each mod's own file holds its own change and no other.
  EXPECT_EQ(scale_playset::scale_changes_present(playset.mods[1], playset, false).present, 1u);
}

// One merge over the real base game, whose snapshot build takes most of the test's time; the
// benchmark's `--same-value` runs cover every mod changing one value.
TEST(ScalePlaysetMerge, EightModsChangingTheIdeasFileKeepEveryChange) {
  const auto game = real_game();
  if (!game) GTEST_SKIP() << "no real base game";
  kelm::testing::TempDir dir;
  kelm::testing::ScopedEnv env;
  env.set("KELM_CACHE_ROOT", (dir.path() / "cache").string());
  env.set("KELM_DATA_DIR", (dir.path() / "data").string());
  env.set("KELM_CONFIG_DIR", (dir.path() / "config").string());
  const auto playset = scale_playset::write_scale_playset(*game, dir.path() / "mods", 8, false);
  std::ofstream(dir.path() / "kelm.toml") << project_text(playset);
  auto real_base = merge::real_inputs::decoded_real_base(*game);
  ASSERT_TRUE(real_base) << real_base.error();
  input::testing::FakeBaseGameData& base = *real_base;
  AnalysisHooks hooks;
  hooks.base_data = &base;
  hooks.installed_snapshot = [&](std::string_view, std::string_view)
      -> std::expected<std::optional<snapshot::InstalledBaseSnapshotIdentity>, std::string> {
    snapshot::InstalledBaseSnapshotIdentity identity;
    identity.sha256 = base.installed->snapshot_sha256;
    return identity;
  };

  MergeOptions options;
  options.output_dir = dir.path() / "merged";
  options.workers = 4;
  IgnoreProgress progress;
  const CancellationToken token;
  input::request::InputRequest request(input::request::InputSource::from_path(dir.path() / "kelm.toml"), {});
  ::testing::internal::CaptureStderr();
  auto analyzed = analyze_merge_with_hooks(std::move(request), std::move(options),
                                           model::merge::MergeBackendId::GumtreePcsNway, progress, token, hooks);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(analyzed) << analyzed.error().display() << "\n" << log;
  EXPECT_EQ(analyzed->report.engine_failure_count, 0u);

  // The analysed files, as a commit would switch them into place.
  const auto presence = scale_playset::scale_changes_present(analyzed->artifacts.directory.path(), playset,
                                                             analyzed->report.manual_conflict_count > 0);
  EXPECT_TRUE(presence.missing.empty()) << fmt::format("{}", fmt::join(presence.missing, "\n"));
  EXPECT_EQ(presence.present, 8u);
}

}  // namespace
}  // namespace kelm::merge::analyze
