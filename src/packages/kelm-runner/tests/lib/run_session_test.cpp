// Sessions run against the fake game, started from a runtime layer as the real game would be.

#include "kelm_runner/lib/run_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "session_bundle.h"
#include "testing/build_paths.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm_runner {
namespace {

namespace fs = std::filesystem;
using kelm::testing::slurp;
using kelm::testing::TempDir;

// A game root whose eu4.exe starts the fake game under the name it was started by, so that
// the fake finds the files beside it in the layer.
void write_game(const fs::path& root) {
  fs::create_directories(root / "common");
  std::ofstream(root / "common" / "defines.lua") << "-- game data\n";
  const fs::path program = root / "eu4.exe";
  std::ofstream(program) << "#!/bin/bash\nexec -a \"$0\" '" << (kelm::testing::binary_dir() / "kelm_fake_eu4").string()
                         << "' \"$@\"\n";
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

class RunSessionTest : public ::testing::Test {
 protected:
  RunSessionTest() {
    write_game(dir_ / "game");
    fs::create_directories(dir_ / "source");
    fs::create_directories(dir_ / "session");
    environment_ = {dir_ / "game", dir_ / "rt", std::nullopt};
    control_.timeout = std::chrono::seconds(60);
  }

  std::expected<SessionRun, kelm::platform::fs::IoError> run(const std::string& behaviours = "") {
    kelm::testing::ScopedEnv env;
    if (behaviours.empty()) env.unset("KELM_FAKE_GAME");
    else env.set("KELM_FAKE_GAME", behaviours);
    return run_session(bundle_, dir_ / "source", {}, dir_ / "session", environment_, control_);
  }

  fs::path user() const { return dir_ / "session" / "userdir"; }
  // What the runtime base holds after the run: no layer may be left.
  std::vector<std::string> layers_left() const {
    return fs::exists(dir_ / "rt") ? kelm::testing::entry_names(dir_ / "rt") : std::vector<std::string>{};
  }

  TempDir dir_;
  kelm_test::compile::Bundle bundle_ = testing::one_case_bundle();
  GameEnvironment environment_;
  RunControl control_;
};

TEST_F(RunSessionTest, ACompiledSessionRunsToItsEndRecord) {
  const auto run = this->run();
  ASSERT_TRUE(run) << run.error().display();
  EXPECT_EQ(run->exit, GameExit{GameExit::Success{}});
  EXPECT_TRUE(run->profile_intact);
  const std::string event = "[effectimplementation.cpp:1]: EVENT ";
  ASSERT_TRUE(run->game_log);
  EXPECT_NE(run->game_log->find(event + "[1444.11.11]: " + std::string(testing::kMarker) + " c0 BEGIN\n"),
            std::string::npos)
      << *run->game_log;
  EXPECT_NE(run->game_log->find(event + "[1444.11.18]: " + std::string(testing::kMarker) + " c0 END\n"),
            std::string::npos)
      << *run->game_log;
  EXPECT_TRUE(run->error_log);
  EXPECT_TRUE(run->timing.wall_ms > 0);
  EXPECT_FALSE(run->timing.launch_ms || run->timing.in_game_ms || run->timing.teardown_ms);

  const fs::path layer = fs::canonical(dir_ / "rt") / testing::kNamespace;
  const std::string userdir_arg = "-userdir=" + user().string();
  EXPECT_EQ(run->launch, (layer / "eu4.exe").string() + " " + userdir_arg +
                             " -start_tag=SWE -auto_run=commands.txt -seed=42 -debug");
  const std::string trace = slurp(user() / "fake-game-trace.txt");
  EXPECT_TRUE(trace.starts_with("argument: " + userdir_arg +
                                "\nargument: -start_tag=SWE\nargument: -auto_run=commands.txt\nargument: -seed=42\n"
                                "argument: -debug\nworking directory: " + layer.string() +
                                "\nSteamAppId: 236850\nSteamGameId: 236850\nuserdir.txt: present\n"
                                "steam_appid.txt: present\n"))
      << trace;
  EXPECT_NE(trace.find("mod: Demo tests [012345] (" + (user() / "mod/test_mod").string() + ")"), std::string::npos)
      << trace;
  EXPECT_EQ(layers_left(), std::vector<std::string>{});
}

TEST_F(RunSessionTest, HowTheGameEndedIsTheExit) {
  struct Case {
    std::string behaviours;
    std::chrono::seconds timeout;
    bool cancel;
    GameExit exit;
  };
  const Case cases[] = {
      {"exit=3", std::chrono::seconds(60), false, {GameExit::Failed{3}}},
      {"hang", std::chrono::seconds(0), false, {GameExit::TimedOut{0}}},
      {"", std::chrono::seconds(60), true, {GameExit::Cancelled{}}},
  };
  for (const Case& c : cases) {
    control_.timeout = c.timeout;
    control_.cancel->store(c.cancel);
    const auto run = this->run(c.behaviours);
    ASSERT_TRUE(run) << run.error().display();
    EXPECT_EQ(run->exit, c.exit) << c.behaviours << " gave " << run->exit.name();
    EXPECT_EQ(layers_left(), std::vector<std::string>{}) << c.behaviours;
  }
}

TEST_F(RunSessionTest, ThePlayersFilesArePutBack) {
  TempDir player;
  player.write("settings.txt", "fullScreen=yes\n");
  environment_.user_dir = player.path();
  const auto run = this->run("touch-profile=" + player.path().string());
  ASSERT_TRUE(run) << run.error().display();
  EXPECT_EQ(run->exit, GameExit{GameExit::Success{}});
  EXPECT_FALSE(run->profile_intact);
  EXPECT_EQ(kelm::testing::entry_names(player.path()), std::vector<std::string>{"settings.txt"});
  EXPECT_EQ(slurp(player / "settings.txt"), "fullScreen=yes\n");
  // The session got the player's settings, silenced.
  EXPECT_EQ(slurp(user() / "settings.txt"), "fullScreen=no\n");
}

// The caller's second interrupt, from its own thread, while the game runs.
TEST_F(RunSessionTest, AbandoningTheRunningGameKillsItAndPutsTheFilesBack) {
  TempDir player;
  player.write("settings.txt", "fullScreen=yes\n");
  environment_.user_dir = player.path();
  std::expected<SessionRun, kelm::platform::fs::IoError> run = std::unexpected(kelm::platform::fs::IoError::other(""));
  std::thread session([&] { run = this->run("pid-file=" + (dir_ / "pid").string() + ",touch-profile=" +
                                            player.path().string() + ",hang"); });
  for (int i = 0; i < 3000 && !fs::exists(player / "game_data.json"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(player / "game_data.json"));
  const pid_t game = std::stoi(slurp(dir_ / "pid"));
  control_.running->abandon();
  EXPECT_NE(::kill(game, 0), 0);  // killed and reaped
  EXPECT_EQ(kelm::testing::entry_names(player.path()), std::vector<std::string>{"settings.txt"});
  EXPECT_EQ(slurp(player / "settings.txt"), "fullScreen=yes\n");
  control_.cancel->store(true);
  session.join();
  ASSERT_TRUE(run) << run.error().display();
  EXPECT_EQ(run->exit, GameExit{GameExit::Cancelled{}});
}

// The second interrupt can also land while the run puts the player's files back after the game
// ended; the process ends as soon as the abandon returns, so it must return only once the files
// are back. A FIFO in place of settings.txt holds the putting back halfway: the recorded bytes,
// more than a pipe holds, are written into it and wait for this test to read them.
TEST_F(RunSessionTest, AnAbandonWhileTheFilesArePutBackWaitsForThem) {
  TempDir player;
  std::string settings;
  while (settings.size() < 1 << 20) settings += "fullScreen=yes\n";
  player.write("settings.txt", settings);
  const auto snapshot = layout::ProfileSnapshot::take(player.path());
  RunningGame& game = *control_.running;
  kelm::platform::process::SpawnOptions command;
  command.program = kelm::testing::binary_dir() / "kelm_fake_eu4";
  command.working_dir = dir_.path();
  command.arguments = {"-userdir=" + user().string()};
  command.environment = {{"KELM_FAKE_GAME", "hang"}};
  const auto launched = game.launch(command, &snapshot);
  ASSERT_TRUE(launched) << launched.error().display();
  game.stop();
  fs::remove(player / "settings.txt");
  ASSERT_EQ(::mkfifo((player / "settings.txt").c_str(), 0600), 0);

  std::thread finishing([&] { game.finish(); });
  // Returns once the putting back has opened the FIFO for writing.
  const int fifo = ::open((player / "settings.txt").c_str(), O_RDONLY | O_CLOEXEC);
  std::atomic<bool> released{false};
  bool released_when_abandoned = false;
  std::thread abandoning([&] {
    game.abandon();
    released_when_abandoned = released.load();
  });
  // Gives the abandon time to reach the game's lock while the putting back waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  released = true;
  std::string written;
  char buffer[65536];
  for (ssize_t n = 0; fifo >= 0 && (n = ::read(fifo, buffer, sizeof buffer)) > 0;)
    written.append(buffer, static_cast<std::size_t>(n));
  ::close(fifo);
  finishing.join();
  abandoning.join();
  EXPECT_TRUE(written == settings) << written.size() << " bytes put back";
  EXPECT_TRUE(released_when_abandoned);
}

// The second interrupt can arrive between the game's start and its registration (the game
// interrupts its caller as soon as it runs): an abandon that comes first means no game starts.
TEST_F(RunSessionTest, AnAbandonBeforeTheGameStartsKeepsItFromStarting) {
  control_.running->abandon();
  const auto run = this->run("pid-file=" + (dir_ / "pid").string() + ",hang");
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().display(), "the run was interrupted before the game started");
  EXPECT_FALSE(fs::exists(dir_ / "pid"));
}

TEST_F(RunSessionTest, AGameThatCannotStartIsAnErrorAndLeavesNoLayer) {
  fs::remove(dir_ / "game" / "eu4.exe");
  const auto run = this->run();
  ASSERT_FALSE(run);
  const fs::path program = fs::canonical(dir_ / "rt") / testing::kNamespace / "eu4.exe";
  EXPECT_EQ(run.error().display(), "cannot start " + program.string() + ": No such file or directory (os error 2)");
  EXPECT_EQ(layers_left(), std::vector<std::string>{});
}

TEST_F(RunSessionTest, ASetUpFailureIsReturned) {
  bundle_.namespace_ = "not a run id";
  const auto run = this->run();
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().display(), "invalid runtime run id");
}

}  // namespace
}  // namespace kelm_runner
