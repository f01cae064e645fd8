// Bare `kelm` in tmux over the real game and two real mods (skipped without KELM_REALDATA): the
// launcher playset holds vu-1.37-martyrdom and missions-expanded-vu as Workshop items over an
// installed eu4-vanilla-1.36. B builds the base data, a analyses, and the Review view counts what
// `kelm merge` counts on the same playset. The run takes minutes in a sanitizer build, so ctest
// runs it as a test entry of its own; KELM_BINARY may name a Release build to run instead.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "run_kelm.h"
#include "browser_in_tmux.h"
#include "testing/steam_fixture.h"
#include "testing/temp_dir.h"

namespace kelm_cli::tui::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A copy of `from` whose files are hard links to the originals where the file system allows it
// (the real mods run to hundreds of megabytes). The tests only read them; a file a test adds goes
// beside the links, never through one.
void copy_real_tree_linked(const fs::path& from, const fs::path& to) {
  std::error_code linked;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::create_hard_links, linked);
  if (!linked) return;
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

// Steam with the real game installed and the two mods as Workshop items 2001 and 2002, both
// enabled in the launcher's playset, and kelm's own directories empty.
class RealPlaysetHome {
 public:
  explicit RealPlaysetHome(const fs::path& realdata) {
    const fs::path game = steam_.install_game(steam_.steam_root());
    fs::remove_all(game);
    copy_real_tree_linked(realdata / "eu4-vanilla-1.36", game);
    const std::pair<const char*, const char*> mods[] = {{"2001", "vu-1.37-martyrdom"},
                                                        {"2002", "missions-expanded-vu"}};
    steam_.set_workshop_items(steam_.steam_root(), {{"2001", "1000"}, {"2002", "1000"}});
    std::vector<std::string> enabled;
    for (const auto& [id, name] : mods) {
      const fs::path item = steam_.content_root(steam_.steam_root()) / id;
      fs::remove_all(item);
      copy_real_tree_linked(realdata / name, item);
      // Steam gives every item a descriptor; a mod whose repository has none gets one of its own.
      if (!fs::exists(item / "descriptor.mod"))
        kelm::testing::SteamFixture::write(item / "descriptor.mod", fmt::format("name = \"{}\"\n", name));
      steam_.write_launcher_descriptor(fmt::format("ugc_{}.mod", id),
                                       fmt::format("name = \"{}\"\nremote_file_id = \"{}\"\n", name, id));
      enabled.push_back(fmt::format("mod/ugc_{}.mod", id));
    }
    steam_.write_dlc_load(enabled);
  }

  // What the pane and `kelm merge` run with; `cache` apart, so that the two may run at once.
  std::vector<std::string> environment(const std::string& cache) const {
    return {"HOME=" + steam_.home().string(), "KELM_CONFIG_DIR=" + (kelm_dirs_ / "config").string(),
            "KELM_CACHE_ROOT=" + (kelm_dirs_ / cache).string(), "KELM_DATA_DIR=" + (kelm_dirs_ / "data").string()};
  }
  fs::path scratch() const { return kelm_dirs_ / "scratch"; }

 private:
  kelm::testing::SteamFixture steam_;
  kelm::testing::TempDir kelm_dirs_;
};

double real_run_seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The Review view's filter tabs as the summary of `kelm merge --review-json` gives them.
std::vector<std::string> review_tabs_of(const nlohmann::json& summary) {
  std::vector<std::string> tabs{fmt::format("0 all {}", summary.at("total").get<std::uint64_t>())};
  const char* names[] = {"safe", "copy", "needs_user_choice", "unsupported_input", "engine_failure", "deferred"};
  for (std::size_t i = 0; i < std::size(names); ++i)
    tabs.push_back(fmt::format("{} {} {}", i + 1, names[i], summary.at(names[i]).get<std::uint64_t>()));
  return tabs;
}

TEST(BrowserRealInputs, BuildsBaseDataAndReviewsWhatKelmMergeCounts) {
  const char* realdata = std::getenv("KELM_REALDATA");
  if (!realdata) GTEST_SKIP() << "KELM_REALDATA is not set";
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  const RealPlaysetHome home{fs::path(realdata)};
  std::vector<std::string> pane_env = home.environment("cache");
  pane_env.push_back("KELM=" + browser_kelm_binary());
  BrowserInTmux browser(pane_env, "\"$KELM\"", 160, 45);  // wide enough for every filter tab
  const TmuxSession& pane = browser.session();
  constexpr auto kLong = std::chrono::seconds(1500);

  ASSERT_TRUE(pane.wait_for_text("Current EU4 playset · 2 mods")) << browser_screen_text(pane);
  ASSERT_TRUE(pane.wait_for_text("● missing")) << browser_screen_text(pane);
  const auto build_start = Clock::now();
  pane.send_bytes("B");
  pane.send_bytes("y");
  ASSERT_TRUE(pane.wait_for_text("✔ Base data built.", kLong)) << browser_screen_text(pane);
  ASSERT_TRUE(pane.wait_for_text("● ready")) << browser_screen_text(pane);
  std::printf("base data built in %.1f s\n", real_run_seconds_since(build_start));

  // `kelm merge` analyses the same playset alongside the browser, with a cache of its own.
  const fs::path review = home.scratch() / "review.json";
  fs::create_directories(home.scratch());
  std::vector<std::string> merge_env = home.environment("merge-cache");
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) merge_env.emplace_back(name);
  auto merged = std::async(std::launch::async, [&] {
    return kelm_cli::testing::run_kelm(
        {"merge", "--out", (home.scratch() / "out").string(), "--non-interactive", "--review-json", review.string()},
        merge_env);
  });

  const auto analysis_start = Clock::now();
  pane.send_bytes("a");
  ASSERT_TRUE(pane.wait_for_text("Analyzing every contributor")) << browser_screen_text(pane);
  const bool reviewed = pane.wait_for_text("Units · ", kLong);
  const double to_review = real_run_seconds_since(analysis_start);
  const auto merge_result = merged.get();
  ASSERT_TRUE(reviewed) << browser_screen_text(pane);
  std::printf("a to the Review view: %.1f s (beside a `kelm merge` of the same playset)\n", to_review);
  ASSERT_EQ(merge_result.status, 0) << merge_result.err;

  const auto summary = nlohmann::json::parse(kelm::testing::slurp(review)).at("summary");
  const std::uint64_t total = summary.at("total").get<std::uint64_t>();
  EXPECT_GT(total, 20000u);
  const std::string screen = browser_screen_text(pane);
  EXPECT_NE(screen.find(fmt::format("Units · {}/{}", total, total)), std::string::npos) << screen;
  for (const std::string& tab : review_tabs_of(summary))
    EXPECT_NE(screen.find(" " + tab + " "), std::string::npos) << tab << "\n" << screen;
  std::printf("%s", screen.c_str());

  // The ideas folder is merged into one module file; its search finds it by the game's own file
  // name, as the review and the conflict questions show it.
  pane.send_bytes("/00_country_ideas\r");
  ASSERT_TRUE(pane.wait_for_text("search 00_country_ideas")) << browser_screen_text(pane);
  EXPECT_TRUE(pane.wait_for_text("zzz_kelm_ideas.txt")) << browser_screen_text(pane);
  EXPECT_EQ(browser_screen_text(pane).find(fmt::format("Units · 0/{}", total)), std::string::npos)
      << browser_screen_text(pane);

  pane.send_bytes("q");
  EXPECT_EQ(browser.wait_for_exit(std::chrono::seconds(120)), "0\n");
  EXPECT_TRUE(browser.terminal_settings_restored()) << "stty -g";
}

}  // namespace
}  // namespace kelm_cli::tui::testing
