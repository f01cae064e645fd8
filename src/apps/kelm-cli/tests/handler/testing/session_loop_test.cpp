// The session loop and the report without a game: scripted session runs stand in for the runner.
#include "kelm_cli/cli/handler/testing/test_run.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <set>
#include <sstream>

#include "compile/compile_testing.h"
#include "testing/temp_dir.h"

namespace kelm_cli::cli::handler::testing {
namespace {

namespace fs = std::filesystem;
using namespace kelm_test::compile::testing;  // NOLINT: the small plans of the compiler's tests
using kelm_test::compile::Bundle;

// Drives run_and_report with a scripted SessionRunner and checks its exit code, messages and
// output directory. SessionLoopTest compiles each planned session into a bundle and hands the
// bundles, the stop flag and the runner to the loop. scripted_run answers with a game log built
// from the bundle's own windows and checks, so the real log reading and reporting code has
// matching records to work on. The tests then cover a stop between sessions, a plain success, the
// rerun of a failed case and a runner error.
const CaseSpec kFlagCase{.steps = {effect("set_country_flag = a", 10), expect({clause("has_country_flag = a", 11)}, 11)}};

// A game log in which every case of the bundle runs to its end, each check passing unless its
// case is in `failing`.
kelm_runner::SessionRun scripted_run(const Bundle& bundle, const std::set<std::uint64_t>& failing) {
  std::string log = "[persistentgamestate.cpp:1]: game started\n";
  // Each record carries the case's prefix from the bundle, which ties it to one case even when
  // several share a log.
  const auto record = [&](std::uint64_t c, const kelm_annotation::value::GameDate& date, const std::string& text) {
    log += fmt::format("[effectimplementation.cpp:1]: EVENT [{}]: {} {}\n", date.display(), bundle.case_prefix(c), text);
  };
  for (const kelm_test::compile::CaseWindow& window : bundle.windows) {
    record(window.case_, window.begin, "BEGIN");
    for (const kelm_test::compile::BundleMarker& check : bundle.checks) {
      // The bundle's checks are one list for all its cases, so those of other cases have to be
      // skipped here.
      if (check.case_ != window.case_) continue;
      // A failing case fails just its expect checks; its other checks still pass and it still
      // reaches END, so it counts as failed and not as incomplete.
      const bool fails = failing.contains(window.case_) && check.kind.label().starts_with("expect");
      record(window.case_, check.date, (fails ? "FAIL " : "PASS ") + check.kind.label());
    }
    record(window.case_, window.end, "END");
  }
  kelm_runner::SessionRun run;
  // A fixed time per session: one session run gives the "in 1.0s" of the summary checked below.
  run.timing.wall_ms = 1000;
  run.launch = "eu4.exe";
  run.game_log = std::move(log);
  run.error_log = "";
  run.exit.value = kelm_runner::GameExit::Success{};
  run.profile_intact = true;
  return run;
}

// Two cases, each in a session of its own.
kelm_test::plan::Plan two_sessions() {
  kelm_test::plan::Plan plan;
  // The cases are identical, so any difference in their results comes from the runner and not from
  // the plan.
  plan.cases = cases_of({kFlagCase, kFlagCase});
  for (std::uint64_t i = 0; i < 2; ++i)
    plan.sessions.push_back(kelm_test::plan::PlannedSession{
        .start_tag = "SWE", .cases = {i}, .index = i, .start = kStart, .ai_off = true, .shared = false});
  return plan;
}

class SessionLoopTest : public ::testing::Test {
 protected:
  SessionLoopTest() {
    // Both must exist before run is called: fs::canonical throws for a missing path, and session
    // directories need an existing parent.
    fs::create_directories(dir_.path() / "mod");
    fs::create_directories(dir_.path() / "out");
  }

  // Compiles every planned session and runs the loop and the report with `runner`.
  std::expected<int, std::string> run(const kelm_test::plan::Plan& plan, const SessionRunner& runner) {
    input_.emplace(TestInput{fs::canonical(dir_.path() / "mod"), "My Mod", plan, {}});
    // Bundles are added in the order of plan.sessions, so position i belongs to session i.
    // Clearing first keeps that true if a test calls run again.
    bundles_.clear();
    // The compile result is used straight away, so the plans passed in have to compile.
    for (std::uint64_t i = 0; i < plan.sessions.size(); ++i) bundles_.push_back(*kelm_test::compile::compile(plan, i, context_));
    return run_and_report(TestRun{.input = *input_,
                                  .bundles = bundles_,
                                  .context = context_,
                                  .output = output(),
                                  .game_root = "/games/eu4",
                                  .format = arg::OutputFormatArg::Text,
                                  .stop = stop_,
                                  .run = runner},
                          out_, err_);
  }

  fs::path output() const { return dir_.path() / "out"; }
  nlohmann::json result_json() const { return nlohmann::json::parse(kelm::testing::slurp(output() / "result.json")); }

  kelm::testing::TempDir dir_;
  kelm_test::compile::CompileContext context_ = context();
  std::optional<TestInput> input_;
  std::vector<Bundle> bundles_;
  // Shared between the test's runner, which may set it, and the loop, which looks at it between
  // sessions.
  std::atomic<bool> stop_{false};
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(SessionLoopTest, AStopBetweenSessionsEndsTheRunWithoutSuccess) {
  int calls = 0;
  const SessionRunner runner = [&](const Bundle& bundle, const fs::path&) -> std::expected<kelm_runner::SessionRun, std::string> {
    ++calls;
    // Set during the first session, which still completes and is reported; the flag takes effect
    // before the second one starts.
    stop_ = true;  // as the first interrupt would while the game runs
    return scripted_run(bundle, {});
  };
  const auto exit_code = run(two_sessions(), runner);
  ASSERT_TRUE(exit_code) << exit_code.error();
  // The one result passed, yet the exit code is 1: an interrupted run does not count as a success.
  EXPECT_EQ(*exit_code, 1);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(fs::exists(output() / "session_0001" / "bundle.json"));
  // A session's directory is written just before that session runs, so the second one leaves no
  // trace on disk.
  EXPECT_FALSE(fs::exists(output() / "session_0002"));
  const nlohmann::json doc = result_json();
  EXPECT_EQ(doc["success"], false);
  ASSERT_EQ(doc["results"].size(), 1U);
  EXPECT_EQ(doc["results"][0]["status"], "passed");
  // The case that was not reached is missing from both results and not_run. The line on stderr is
  // what tells the user about it.
  EXPECT_EQ(doc["not_run"].size(), 0U);
  EXPECT_TRUE(fs::exists(output() / "junit.xml"));
  EXPECT_EQ(err_.str(), "interrupted: 1 of 2 sessions did not run\n");
  EXPECT_NE(out_.str().find("1 passed, 0 xfailed, 0 smoke, 0 failed, 0 errors, 0 skipped in 1.0s\n"), std::string::npos)
      << out_.str();
}

TEST_F(SessionLoopTest, WithoutAStopTheReportDecides) {
  const SessionRunner runner = [&](const Bundle& bundle, const fs::path&) -> std::expected<kelm_runner::SessionRun, std::string> {
    return scripted_run(bundle, {});
  };
  const auto exit_code = run(two_sessions(), runner);
  ASSERT_TRUE(exit_code) << exit_code.error();
  // With all sessions run and all cases passed, the code is 0 and nothing is written to stderr.
  EXPECT_EQ(*exit_code, 0);
  EXPECT_EQ(result_json()["success"], true);
  EXPECT_EQ(err_.str(), "");
  // Dedicated sessions are never rerun.
  EXPECT_FALSE(fs::exists(output() / "rerun_0001"));
}

TEST_F(SessionLoopTest, AFailureInASharedSessionIsRerunAloneAndReconciled) {
  std::vector<fs::path> dirs;
  const SessionRunner runner = [&](const Bundle& bundle, const fs::path& dir) -> std::expected<kelm_runner::SessionRun, std::string> {
    // Recorded before the size is read, so the size is 1 during the first call and 2 during the
    // rerun.
    dirs.push_back(dir);
    // The second case fails beside the first and passes alone.
    return scripted_run(bundle, dirs.size() == 1 ? std::set<std::uint64_t>{1} : std::set<std::uint64_t>{});
  };
  // Both cases share a session here, unlike in two_sessions. That sharing is what makes a failure
  // worth a second run alone.
  const auto exit_code = run(one_session({kFlagCase, kFlagCase}), runner);
  ASSERT_TRUE(exit_code) << exit_code.error();
  EXPECT_EQ(dirs, (std::vector<fs::path>{output() / "session_0001", output() / "rerun_0001"}));
  EXPECT_TRUE(fs::exists(output() / "rerun_0001" / "bundle.json"));
  // The failure in the shared session no longer counts once the case has passed alone.
  EXPECT_EQ(*exit_code, 0);
  const nlohmann::json doc = result_json();
  ASSERT_EQ(doc["sessions"].size(), 2U);
  // The rerun holds just the case that failed; the first case keeps its result and gets no note.
  EXPECT_EQ(doc["sessions"][1]["cases"].size(), 1U);
  ASSERT_EQ(doc["results"].size(), 2U);
  EXPECT_EQ(doc["results"][0]["notes"].size(), 0U);
  EXPECT_EQ(doc["results"][1]["status"], "passed");
  // The result reported is that of the rerun, so there is still one entry per case; the note below
  // keeps the earlier failure visible.
  EXPECT_EQ(doc["results"][1]["isolation"], "dedicated");
  ASSERT_EQ(doc["results"][1]["notes"].size(), 1U);
  EXPECT_TRUE(doc["results"][1]["notes"][0].get<std::string>().starts_with("failed as Failed in a shared session but passed alone"))
      << doc["results"][1]["notes"];
}

TEST_F(SessionLoopTest, ARunnerErrorEndsTheRunWithoutReports) {
  const SessionRunner runner = [&](const Bundle&, const fs::path&) -> std::expected<kelm_runner::SessionRun, std::string> {
    return std::unexpected(std::string("cannot start the game"));
  };
  const auto exit_code = run(two_sessions(), runner);
  ASSERT_FALSE(exit_code);
  // The runner's message is handed on unchanged as the error of the whole run.
  EXPECT_EQ(exit_code.error(), "cannot start the game");
  // The bundle is written before the runner is called, so it remains for inspection even though no
  // report is made.
  EXPECT_TRUE(fs::exists(output() / "session_0001" / "bundle.json"));
  EXPECT_FALSE(fs::exists(output() / "result.json"));
  EXPECT_FALSE(fs::exists(output() / "junit.xml"));
}

}  // namespace
}  // namespace kelm_cli::cli::handler::testing
