// `kelm test` running sessions in the fake game: a game root whose eu4.exe starts the fake, the
// temporary, home and data directories of the run inside a test directory, and a fixture profile
// as the player's user directory.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "run_kelm.h"
#include "testing/build_paths.h"
#include "testing/temp_dir.h"

namespace kelm_cli::testing {
namespace {

namespace fs = std::filesystem;
using kelm::testing::slurp;

constexpr const char* kNotice =
    "interrupt received; stopping after the current game is torn down (Ctrl-C again to force)\n";

// Every regular file under `dir` with its content, by relative path.
std::map<std::string, std::string> files_under(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).string()] = slurp(entry.path());
  return files;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// "run_mod.2" for an event case, the name for a tests-directory case.
std::string case_key(const nlohmann::json& node) {
  return node["target"].is_string() ? node["target"].get<std::string>() : node["name"]["named"].get<std::string>();
}

class TestRunEndToEnd : public ::testing::Test {
 protected:
  TestRunEndToEnd() {
    base_ = fs::canonical(tmp_.path());
    fs::copy(kelm::testing::fixtures_dir() / "event-tests", base_ / "mods", fs::copy_options::recursive);
    fs::copy(base_ / "mods" / "run_profile", profile(), fs::copy_options::recursive);
    fs::create_directories(base_ / "tmp");
    fs::create_directories(base_ / "home");
    fs::create_directories(game() / "common");
    std::ofstream(game() / "common" / "defines.lua") << "-- game data\n";
    // Started under the name it was started by, so that the fake finds the layer's files.
    std::ofstream(game() / "eu4.exe") << "#!/bin/bash\nexec -a \"$0\" '"
                                      << (kelm::testing::binary_dir() / "kelm_fake_eu4").string() << "' \"$@\"\n";
    fs::permissions(game() / "eu4.exe", fs::perms::owner_all);
  }

  std::vector<std::string> environment(const std::string& behaviours) const {
    const fs::path home = base_ / "home";
    return {"TMPDIR=" + (base_ / "tmp").string(),
            "HOME=" + home.string(),
            "XDG_DATA_HOME=" + (home / "data").string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(),
            "XDG_CACHE_HOME=" + (home / "cache").string(),
            "KELM_CONFIG_DIR",
            behaviours.empty() ? std::string("KELM_FAKE_GAME") : "KELM_FAKE_GAME=" + behaviours};
  }

  // `kelm test MOD --game-path GAME --eu4-user-dir PROFILE --out OUT` and `extra`.
  std::vector<std::string> arguments(const std::string& mod, const std::vector<std::string>& extra) const {
    std::vector<std::string> args = {"test", (base_ / "mods" / mod).string(), "--game-path", game().string(),
                                     "--eu4-user-dir", profile().string(), "--out", out().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  RunResult test(const std::string& mod, const std::vector<std::string>& extra = {},
                 const std::string& behaviours = "") const {
    return run_kelm(arguments(mod, extra), environment(behaviours));
  }

  fs::path game() const { return base_ / "game"; }
  fs::path profile() const { return base_ / "profile"; }
  fs::path out() const { return base_ / "out"; }
  fs::path runtime_base() const { return base_ / "tmp" / "kelm-rt"; }
  nlohmann::json result() const { return nlohmann::json::parse(slurp(out() / "result.json")); }

  kelm::testing::TempDir tmp_;
  fs::path base_;
};

TEST_F(TestRunEndToEnd, AModRunsInTheGameAndIsReported) {
  const auto profile_before = files_under(profile());
  const RunResult run = test("run_mod");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("\n2 passed, 1 xfailed, 1 smoke, 1 failed, 0 errors, 1 skipped in "), std::string::npos)
      << run.out;
  EXPECT_TRUE(run.out.ends_with("Artifacts: " + out().string() + "\n")) << run.out;

  const nlohmann::json doc = result();
  EXPECT_EQ(doc["success"], false);
  std::map<std::string, std::string> statuses;
  for (const auto& r : doc["results"]) statuses[case_key(r["node"])] = r["status"];
  EXPECT_EQ(statuses, (std::map<std::string, std::string>{{"run_mod.1", "passed"},
                                                          {"run_mod.2", "failed"},
                                                          {"run_mod.3", "x_failed"},
                                                          {"run_mod.4", "smoke"},
                                                          {"helped by a fixture", "passed"}}));
  ASSERT_EQ(doc["not_run"].size(), 1U);
  EXPECT_EQ(case_key(doc["not_run"][0]["node"]), "run_mod.5");
  EXPECT_EQ(doc["not_run"][0]["reason"]["reason"], "skipped");

  const nlohmann::json& failure = doc["results"][1]["failures"][0];
  EXPECT_EQ(failure["message"], "condition is false");
  EXPECT_EQ(failure["span"]["path"], "events/run.txt");
  EXPECT_EQ(failure["span"]["start"]["line"], 11);
  EXPECT_EQ(failure["span"]["start"]["column"], 116);
  // The expectation is checked seven days after the event ran.
  const std::string failed_log = slurp(out() / "session_0002" / "userdir" / "logs" / "game.log");
  EXPECT_NE(failed_log.find("EVENT [1444.11.18]: "), std::string::npos) << failed_log;
  EXPECT_NE(failed_log.find(" FAIL expect.3.0\n"), std::string::npos) << failed_log;

  const std::string junit = slurp(out() / "junit.xml");
  // The expected failure is skipped with its reason; the smoke case carries its status.
  EXPECT_NE(junit.find("tests=\"6\" failures=\"1\" errors=\"0\" skipped=\"2\""), std::string::npos) << junit;
  EXPECT_NE(junit.find("<skipped type=\"xfail\" message=\"expected failure\">"), std::string::npos) << junit;
  EXPECT_NE(junit.find("<property name=\"status\" value=\"smoke\"/>"), std::string::npos) << junit;
  ASSERT_EQ(doc["sessions"].size(), 5U);
  for (const char* session : {"session_0001", "session_0002", "session_0003", "session_0004", "session_0005"}) {
    EXPECT_TRUE(fs::is_directory(out() / session / "userdir")) << session;
    EXPECT_TRUE(fs::is_regular_file(out() / session / "bundle.json")) << session;
  }
  EXPECT_FALSE(fs::exists(out() / "session_0006"));
  EXPECT_FALSE(fs::exists(out() / "rerun_0001"));

  EXPECT_TRUE(kelm::testing::entry_names(runtime_base()).empty());
  EXPECT_EQ(files_under(profile()), profile_before);
  // The dependency from the profile is loaded before the mod under test.
  const std::string trace = slurp(out() / "session_0001" / "userdir" / "fake-game-trace.txt");
  const std::size_t dependency = trace.find("mod: Base Library (" + (profile() / "mod" / "base_library").string());
  const std::size_t source = trace.find("mod: Kelm source mod (" + (base_ / "mods" / "run_mod").string());
  EXPECT_NE(dependency, std::string::npos) << trace;
  EXPECT_NE(source, std::string::npos) << trace;
  EXPECT_LT(dependency, source) << trace;
}

TEST_F(TestRunEndToEnd, AGameThatEndsBadlyErrsEveryCase) {
  struct Row {
    std::string behaviours;
    std::vector<std::string> extra;
    std::string note;
  };
  const Row rows[] = {
      {"exit=3", {}, "runner exited unsuccessfully (Some(3))"},
      {"hang", {"--timeout", "1", "-k", "run_mod.1"}, "runner timed out after 1 seconds"},
  };
  for (const Row& row : rows) {
    fs::remove_all(out());
    const RunResult run = test("run_mod", row.extra, row.behaviours);
    EXPECT_EQ(run.status, 1) << row.behaviours << run.err;
    const nlohmann::json doc = result();
    ASSERT_FALSE(doc["results"].empty()) << row.behaviours;
    for (const auto& r : doc["results"]) {
      EXPECT_EQ(r["status"], "runtime_error") << row.behaviours << " " << case_key(r["node"]);
      ASSERT_FALSE(r["notes"].empty()) << row.behaviours;
      EXPECT_EQ(r["notes"][0], row.note) << row.behaviours;
    }
    EXPECT_TRUE(kelm::testing::entry_names(runtime_base()).empty()) << row.behaviours;
  }
}

TEST_F(TestRunEndToEnd, AStartTheRunnerLacksFailsBeforeAnyGame) {
  const RunResult bundles = test("late_mod", {"--no-run"});
  EXPECT_EQ(bundles.status, 0) << bundles.err;
  EXPECT_TRUE(fs::is_regular_file(out() / "session_0001" / "bundle.json"));

  fs::remove_all(out());
  const RunResult run = test("late_mod");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "error: runner cannot run this session: start date 1500.1.1 is not provided\n");
  EXPECT_FALSE(fs::exists(out()));
  EXPECT_FALSE(fs::exists(runtime_base()));
}

TEST_F(TestRunEndToEnd, GameAndDependenciesAreLookedUp) {
  // Neither --game-path nor a configured or Steam installation.
  std::vector<std::string> args = {"test", (base_ / "mods" / "run_mod").string(), "--out", out().string()};
  const RunResult no_game = run_kelm(args, environment(""));
  EXPECT_EQ(no_game.status, 1);
  EXPECT_NE(no_game.err.find("error: could not locate the EU4 install; pass --game-path or set game_path.eu4 / the "
                             "Steam path\n"),
            std::string::npos)
      << no_game.err;
  EXPECT_FALSE(fs::exists(out()));

  // A profile without the dependency: the run goes on without it.
  fs::remove_all(profile() / "mod");
  const RunResult missing = test("run_mod", {"-k", "run_mod.1"});
  EXPECT_EQ(missing.status, 0) << missing.err;
  EXPECT_EQ(missing.err, "warning: dependency Base Library is not installed; testing without it\n");
  EXPECT_EQ(result()["results"][0]["status"], "passed");
}

TEST_F(TestRunEndToEnd, OneInterruptStopsAfterTheRunningGame) {
  const RunResult run = test("run_mod", {"-k", "run_mod.1 or run_mod.4"}, "interrupt-parent=1");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(count_of(run.err, kNotice), 1U) << run.err;
  EXPECT_NE(run.err.find("interrupted: 1 of 2 sessions did not run\n"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::exists(out() / "session_0001"));
  EXPECT_FALSE(fs::exists(out() / "session_0002"));
  const nlohmann::json doc = result();
  EXPECT_EQ(doc["success"], false);
  EXPECT_LE(doc["results"].size(), 1U);
  EXPECT_TRUE(fs::exists(out() / "junit.xml"));
  EXPECT_TRUE(kelm::testing::entry_names(runtime_base()).empty());
}

TEST_F(TestRunEndToEnd, ASecondInterruptEndsTheGameAndTheRun) {
  const auto profile_before = files_under(profile());
  const fs::path pid_file = base_ / "game.pid";
  const fs::path err_file = base_ / "stderr.txt";
  const pid_t kelm = ::fork();
  if (kelm == 0) {
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err, 2);
    exec_kelm(arguments("run_mod", {"-k", "run_mod.1"}),
              environment("pid-file=" + pid_file.string() + ",touch-profile=" + profile().string() + ",hang"));
  }
  // The game has started and changed the player's files (game_data.json is written last).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(profile() / "game_data.json") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Both interrupts reach kelm together while the game runs: they are sent while kelm is stopped,
  // so that the run cannot end on the first before the second comes. Two pending SIGINTs would
  // merge into one, so the second is a SIGTERM, which counts the same.
  int raw = 0;
  ::kill(kelm, SIGSTOP);
  ASSERT_EQ(::waitpid(kelm, &raw, WUNTRACED), kelm);
  ASSERT_TRUE(WIFSTOPPED(raw)) << slurp(err_file);
  ::kill(kelm, SIGINT);
  ::kill(kelm, SIGTERM);
  ::kill(kelm, SIGCONT);
  ::waitpid(kelm, &raw, 0);
  ASSERT_TRUE(WIFEXITED(raw)) << slurp(err_file);
  EXPECT_EQ(WEXITSTATUS(raw), 130) << slurp(err_file);
  EXPECT_EQ(count_of(slurp(err_file), kNotice), 1U);
  // The reports are not looked at: the main thread may already be writing them for the first
  // interrupt when the second ends the process.
  const pid_t game = std::stoi(slurp(pid_file));
  EXPECT_NE(::kill(game, 0), 0);
  EXPECT_EQ(files_under(profile()), profile_before);
}

}  // namespace
}  // namespace kelm_cli::testing
