// The browser's copy of a finished analysis, taken from a real merge analysis of a small
// playset: the review's units, counts and status as the review file lists them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "kelm/merge/analyze/analyze_merge.h"
#include "kelm/merge/review/review_summary.h"
#include "kelm_cli/cli/handler/merge/prepare_merge.h"
#include "kelm_cli/tui/browser/app/analysis_view.h"
#include "testing/build_paths.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm_cli::tui::browser::app {
namespace {

namespace fs = std::filesystem;

// Follows one analysis along two ways, the review's JSON text and the `AnalysisView`, and expects
// the same units and counts from both. Only the source paths differ by design, so the expected
// JSON is adjusted first.
TEST(AnalysisView, FromTheAnalysisOfTwoMods) {
  kelm::testing::TempDir dir;
  kelm::testing::ScopedEnv env;
  // Each variable's name doubles as the name of its directory below the temporary one.
  for (const char* name : {"KELM_CACHE_ROOT", "KELM_DATA_DIR", "KELM_CONFIG_DIR"})
    env.set(name, (dir.path() / name).string());
  env.set("HOME", dir.path().string());
  fs::copy(kelm::testing::fixtures_dir() / "merge-two-mods", dir.path() / "playset", fs::copy_options::recursive);

  cli::arg::MergeArgs args;
  args.playset_path = dir.path() / "playset" / "kelm.toml";
  args.out = dir.path() / "merged";
  args.no_game_base = true;
  args.non_interactive = true;
  auto prepared = cli::handler::merge::prepare_merge(args, kelm::input::config::Config{});
  ASSERT_TRUE(prepared) << prepared.error();
  kelm::merge::analyze::IgnoreProgress progress;
  ::testing::internal::CaptureStderr();
  auto analyzed = kelm::merge::analyze::analyze_merge(std::move(prepared->request), std::move(prepared->options),
                                                      progress, kelm::merge::analyze::CancellationToken());
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(analyzed) << analyzed.error().display();

  const auto review_text = kelm::merge::review::review_summary_json_text(analyzed->review);
  ASSERT_TRUE(review_text) << review_text.error();
  // Objects of `ordered_json` keep their keys in order and compare in that order, so the
  // comparisons below also fail when a key moves.
  nlohmann::ordered_json review = nlohmann::ordered_json::parse(*review_text);
  // The view names each contributor's file below its mod's root, as the user knows it.
  const std::string mods_root = fs::path(dir.path() / "playset").generic_string() + "/";
  // Cuts each path down to what follows the mod's own directory: for a mod "a",
  // ".../playset/a/events/x.txt" becomes "events/x.txt".
  for (auto& unit : review["units"])
    for (auto& contributor : unit["contributors"])
      for (auto& path : contributor["source_paths"]) {
        std::string text = path.get<std::string>();
        ASSERT_TRUE(text.starts_with(mods_root)) << text;
        const std::string mod = "/" + contributor["mod_id"].get<std::string>() + "/";
        // The search starts on the slash that ends `mods_root`, so "/<mod id>/" can match a mod
        // directly below the playset, while a directory of that name higher up in the temporary
        // path is not considered.
        const std::size_t at = text.find(mod, mods_root.size() - 1);
        ASSERT_NE(at, std::string::npos) << text;
        path = text.substr(at + mod.size());
      }
  // Read now because the next statement moves the analysis into the view; the review text above is
  // taken before the move for the same reason.
  const auto status = analyzed->review_status;
  const AnalysisView view = AnalysisView::from_analyzed(std::move(*analyzed));

  nlohmann::ordered_json counts;
  to_json(counts, view.counts);
  EXPECT_EQ(counts, review["summary"]);
  EXPECT_EQ(view.counts.total, 2u) << "the effects file and the localisation file";
  nlohmann::ordered_json units = nlohmann::ordered_json::array();
  for (const auto& unit : view.units) {
    nlohmann::ordered_json u;
    to_json(u, unit);
    units.push_back(std::move(u));
  }
  EXPECT_EQ(units, review["units"]);
  EXPECT_EQ(view.status, status);

  // The two lists run in parallel, one key for each unit at the same index, so the sizes must
  // agree before the loop indexes both.
  ASSERT_EQ(view.search_keys.size(), view.units.size());
  for (std::size_t i = 0; i < view.units.size(); ++i) {
    EXPECT_EQ(view.search_keys[i].id, view.units[i].id) << "ids of this playset are lower case already";
    EXPECT_EQ(view.search_keys[i].family, view.units[i].family);
  }
  // The output directory is given in the arguments, but analyzing alone must not create it.
  EXPECT_FALSE(fs::exists(dir.path() / "merged")) << "nothing committed";
}

// Lower-casing reaches beyond ASCII, "ÄB" becoming "äb". The third part of the key joins the
// unit's path and its output paths with a newline, so one search text covers both.
TEST(AnalysisView, SearchKeysAreLowerCased) {
  kelm::merge::review::ReviewUnit unit;
  unit.id = "file:Events/ÄB.txt";
  unit.family = "Events";
  unit.path = "Events/ÄB.txt";
  unit.output_paths = {"Common/Ideas/ZZZ_kelm_ideas.txt"};
  const AnalysisView view = AnalysisView::of_units({unit}, {}, kelm::merge::analyze::ReviewStatus::Blocked);
  EXPECT_EQ(view.search_keys, (std::vector<UnitSearchKey>{
                                  {"file:events/äb.txt", "events", "events/äb.txt\ncommon/ideas/zzz_kelm_ideas.txt"}}))
      << "the file names the list shows are searched too";
}

}  // namespace
}  // namespace kelm_cli::tui::browser::app
