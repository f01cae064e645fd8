// The browser's job bodies with the real work behind them: a base-data build of a small fixture
// game and the analysis of a small playset, and the messages each sends, in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "game/eu4/base/snapshot/snapshot_fixture.h"
#include "../tmux_session.h"
#include "kelm_cli/tui/browser/session/jobs.h"
#include "testing/build_paths.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm_cli::tui::browser::session {
namespace {

namespace fs = std::filesystem;

// Every message of the channel, in the order sent.
std::vector<SessionMessage> drained(SessionReceiver& receiver) {
  // The loop stops at the first try_receive that yields nothing, so a caller drains after the job
  // function has returned; a message sent later would be missing from the list.
  std::vector<SessionMessage> messages;
  while (auto message = receiver.try_receive()) messages.push_back(std::move(*message));
  return messages;
}

// "start:<stage>" and "finish:<stage>" for the stage messages.
std::vector<std::string> stage_events(const std::vector<SessionMessage>& messages) {
  std::vector<std::string> events;
  for (const auto& message : messages) {
    // Other message types are skipped without a trace. The build test relies on this: it compares
    // the number of events with the number of messages to find anything that is not a stage.
    if (const auto* stage = std::get_if<message::DataBuildStage>(&message))
      events.push_back((stage->finished ? "finish:" : "start:") + stage->stage);
  }
  return events;
}

// Members are destroyed in reverse order, so env goes first and the directories its variables
// point into are still there at that moment.
struct BuildJobRig {
  kelm::game::eu4::base::snapshot::testing::FixtureGame game;
  kelm::testing::TempDir home;
  kelm::testing::ScopedEnv env;
  BuildJobRig() {
    // The expected install path in the test is put together from this same directory, so the two
    // must change together.
    env.set("KELM_DATA_DIR", (home / "data").string());
    env.set("KELM_CONFIG_DIR", (home / "config").string());
    env.set("HOME", home.path().string());
  }
  // No output option is set here, which is an error case by itself; the other cases add their
  // options to a copy.
  cli::arg::DataBuildArgs args() const {
    cli::arg::DataBuildArgs a;
    a.game_name = "eu4";
    a.from_game_path = game.root.path();
    return a;
  }
};

TEST(BrowserJobs, DataBuildSendsEachStageThenItsResult) {
  BuildJobRig rig;
  // An install goes to the data directory, then game name, then version. The version is the one
  // the fixture game carries, so a change there changes this path and the expected message.
  const fs::path install_dir = rig.home / "data" / "eu4" / "1.37.5";
  auto install = rig.args();
  install.install = true;
  // Copied after install was switched on, so this case has two outputs and gets past the check for
  // at least one. It still names no output directory, so the build runs up to write_outputs and
  // fails there.
  auto release_without_dir = install;
  release_without_dir.release_asset = true;
  struct Case {
    const char* name;
    cli::arg::DataBuildArgs args;
    std::expected<std::vector<std::string>, std::string> outcome;
    bool stages;
  } cases[] = {
      {"no output option", rig.args(),
       std::unexpected("please specify at least one of --install, --output-dir, or --release-asset"), false},
      {"install", install,
       std::vector<std::string>{"built and installed base data: game=eu4 version=1.37.5 path=" + install_dir.string()},
       true},
      {"failing write_outputs", release_without_dir, std::unexpected("--output-dir is required when using --release-asset"),
       true},
  };
  for (const Case& c : cases) {
    auto [sender, receiver] = make_channel<SessionMessage>();
    // The same sender is passed twice, so the stage messages and the result share one channel and
    // their order can be checked. The 7 is a generation number that must come back unchanged in
    // the result.
    run_data_build_job(sender, sender, build_with_user_config, c.args, 7);
    const auto messages = drained(receiver);
    ASSERT_FALSE(messages.empty()) << c.name;
    const auto* built = std::get_if<message::DataBuilt>(&messages.back());
    ASSERT_NE(built, nullptr) << c.name;
    EXPECT_EQ(built->generation, 7u) << c.name;
    EXPECT_EQ(built->outcome, c.outcome) << c.name;
    const auto events = stage_events(messages);
    EXPECT_EQ(events.size() + 1, messages.size()) << c.name << ": only stage messages before the result";
    if (!c.stages) {
      EXPECT_TRUE(events.empty()) << c.name;
      continue;
    }
    // Four events are two stages with a start and a finish each, the least that shows one stage
    // following another.
    ASSERT_GE(events.size(), 4u) << c.name;
    // Events are taken in pairs, so stages may neither nest nor overlap. substr(6) drops "start:",
    // which turns "start:write_outputs" into the expected "finish:write_outputs".
    for (std::size_t i = 0; i + 1 < events.size(); i += 2) {
      ASSERT_TRUE(events[i].starts_with("start:")) << c.name << " " << events[i];
      EXPECT_EQ(events[i + 1], "finish:" + events[i].substr(6)) << c.name;
    }
    // This holds for the failing case too: a stage that fails still sends its finish before the
    // error result.
    EXPECT_EQ(events.back(), "finish:write_outputs") << c.name;
  }
}

// The playset of the merge fixture, analysed without the game's base data.
struct AnalysisJobRig {
  kelm::testing::TempDir dir;
  kelm::testing::ScopedEnv env;
  AnalysisJobRig() {
    // Each variable gets a directory named after itself, so the cache, data and configuration stay
    // apart and inside the temporary directory.
    for (const char* name : {"KELM_CACHE_ROOT", "KELM_DATA_DIR", "KELM_CONFIG_DIR"})
      env.set(name, (dir.path() / name).string());
    env.set("HOME", dir.path().string());
    // The analysis runs on a copy, so nothing it writes beside the playset can reach the shared
    // fixtures.
    fs::copy(kelm::testing::fixtures_dir() / "merge-two-mods", dir.path() / "playset", fs::copy_options::recursive);
  }
  cli::arg::MergeArgs args() const {
    cli::arg::MergeArgs a;
    // The output's parent is the rig's directory, which is where the test later looks for a
    // leftover analysis directory.
    a.out = dir.path() / "merged";
    a.no_game_base = true;
    a.non_interactive = true;
    return a;
  }
  AnalysisInput input() const { return analysis_input::ExplicitPlayset{dir.path() / "playset" / "kelm.toml"}; }
};

TEST(BrowserJobs, AnalysisSendsProgressThenTheViewOrTheCancellation) {
  AnalysisJobRig rig;
  for (const bool cancelled : {false, true}) {
    auto [sender, receiver] = make_channel<SessionMessage>();
    kelm::merge::analyze::CancellationToken token;
    // The token is cancelled before the job starts, so the outcome does not depend on how fast the
    // analysis runs.
    if (cancelled) token.cancel();
    ::testing::internal::CaptureStderr();  // the analysis's own stage lines
    // The test keeps its own reference, so it can still wait on the pending drops once the job has
    // returned.
    const auto drops = std::make_shared<PendingDrops>();
    run_analysis_job(sender, analyze_input, rig.args(), rig.input(), token, 3, drops);
    ::testing::internal::GetCapturedStderr();
    // The analysed merge went after the view was sent; its analysis directory goes with a removal
    // of its own that outlives the job.
    drops->wait_until_none();
    const auto analysis_left = [&] {
      return std::ranges::any_of(kelm::testing::entry_names(rig.dir.path()),
                                 [](const std::string& name) { return name.starts_with(".kelm-merge-analysis-"); });
    };
    // Waiting for the drops is not enough, because the directory's removal may still be running;
    // hence the poll rather than a single check.
    EXPECT_TRUE(testing::poll_until([&] { return !analysis_left(); })) << "the analysis directory is left";
    const auto messages = drained(receiver);
    ASSERT_FALSE(messages.empty());
    const auto* analyzed = std::get_if<message::Analyzed>(&messages.back());
    ASSERT_NE(analyzed, nullptr);
    EXPECT_EQ(analyzed->generation, 3u);
    if (cancelled) {
      EXPECT_EQ(analyzed->outcome, std::unexpected(std::string("analysis cancelled")));
      continue;
    }
    ASSERT_TRUE(analyzed->outcome.has_value()) << analyzed->outcome.error();
    EXPECT_EQ(analyzed->outcome->units.size(), 2u);
    // Guards the index below: with a single message, size() - 2 would wrap around to a huge
    // unsigned number.
    ASSERT_GE(messages.size(), 2u);
    const auto* last_progress = std::get_if<message::Progress>(&messages[messages.size() - 2]);
    ASSERT_NE(last_progress, nullptr);
    EXPECT_EQ(last_progress->progress.stage, 4) << "the freeze phase comes last";
    EXPECT_EQ(last_progress->progress.units_total, 2u) << "kept from the unit phase";
  }
}

}  // namespace
}  // namespace kelm_cli::tui::browser::session
