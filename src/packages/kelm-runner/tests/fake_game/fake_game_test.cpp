// The fake game run directly, as the runner would start it: a symbolic link named eu4.exe in a
// game folder, that folder as working directory, a user directory given by -userdir=.

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "testing/build_paths.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace kelm_runner {
namespace {

namespace fs = std::filesystem;
using kelm::testing::slurp;

// The part of an expected log line that stands before the date.
const std::string kEvent = "[effectimplementation.cpp:1]: EVENT ";

// The game.log of the fixture session, in order.
const std::vector<std::string> kFixtureLog = {
    kEvent + "[1444.11.11]: KELM_TEST_V2 run1 0123456789abcdef c0 BEGIN",
    kEvent + "[1444.11.11]: runs as SWE",
    kEvent + "[1444.11.11]: first option",
    kEvent + "[1444.11.11]: no flag in FRA",
    kEvent + "[1444.11.18]: flag seen after a week",
    kEvent + "[1445.1.7]: global flag seen",
    kEvent + "[1445.1.7]: flag cleared",
    kEvent + "[1445.1.7]: KELM_TEST_V2 run1 0123456789abcdef c0 END",
};

// The last line also gets its newline, so the result can be compared with a whole file; an empty
// list gives an empty string.
std::string joined_lines(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& line : list) out += line + "\n";
  return out;
}

// A copy of the fixture session, with the program linked into its game folder as eu4.exe.
class FakeSession {
 public:
  // Each session works on its own copy, so a test can add or overwrite scripts without touching
  // the fixture. The empty userdir.txt is what the trace reports as present; steam_appid.txt is
  // not written here.
  FakeSession() {
    fs::copy(kelm::testing::fixtures_dir() / "fake_game", dir_.path(), fs::copy_options::recursive);
    fs::create_symlink(kelm::testing::binary_dir() / "kelm_fake_eu4", game() / "eu4.exe");
    dir_.write("game/userdir.txt", "");
  }
  fs::path game() const { return dir_ / "game"; }
  fs::path user() const { return dir_ / "user"; }
  fs::path path(std::string_view rel) const { return dir_ / rel; }
  std::string read(std::string_view rel) const { return slurp(dir_ / rel); }
  void write(std::string_view rel, std::string_view text) const { dir_.write(rel, text); }

  // Starts the game with the runner's arguments; `behaviours` goes to KELM_FAKE_GAME.
  pid_t start(const std::string& behaviours) const {
    std::vector<std::string> args = {(game() / "eu4.exe").string(), "-userdir=" + user().string(),
                                     "-start_tag=SWE", "-auto_run=commands.txt", "-seed=42", "-debug"};
    // The three variables are dropped from the inherited environment, so values set around the
    // test run cannot reach the game. Only SteamAppId is put back, which is why the trace can
    // expect SteamGameId to be unset.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry = *e;
      if (!entry.starts_with("KELM_FAKE_GAME=") && !entry.starts_with("SteamAppId=") &&
          !entry.starts_with("SteamGameId="))
        env.emplace_back(entry);
    }
    env.push_back("SteamAppId=236850");
    if (!behaviours.empty()) env.push_back("KELM_FAKE_GAME=" + behaviours);
    // These pointers refer into args and env, so neither vector may change from here until execve.
    // Both arrays need a closing null.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    // Built before the fork, so the child has nothing to allocate and goes straight to chdir and
    // execve.
    const std::string cwd = game().string();
    const pid_t pid = ::fork();
    // The child must not return into the test code. If chdir or execve fails it leaves with 127
    // through _exit, which skips the exit handlers and stream buffers copied from the test
    // process.
    if (pid == 0) {
      if (::chdir(cwd.c_str()) == 0) ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    // A failed fork gives -1, which the caller has to check.
    return pid;
  }

  // Waits until the trace shows the queue has run; false after a minute.
  bool wait_for_queue() const {
    for (int i = 0; i < 3000; ++i) {
      // The newline is part of the search, so a half-written last line does not count.
      if (read("user/fake-game-trace.txt").find("queue: empty\n") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  kelm::testing::TempDir dir_;
};

// The exit code of a process that ended by itself.
std::optional<int> wait_exit(pid_t pid) {
  int status = 0;
  // A signal handler can interrupt the wait without the child having ended, so EINTR repeats it.
  // Other errors, and a child ended by a signal, give none.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return std::nullopt;
  return WIFEXITED(status) ? std::optional(WEXITSTATUS(status)) : std::nullopt;
}

// Waiting after the kill leaves no zombie and makes sure the game writes nothing more once this
// returns.
void kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  wait_exit(pid);
}

// Runs the session until its queue is empty, then kills the game, which never ends by itself.
void run_to_queue_end(const FakeSession& session, const std::string& behaviours) {
  const pid_t pid = session.start(behaviours);
  // Needed before the kill below: kill with a pid of -1 would signal every process the user may
  // signal.
  ASSERT_GT(pid, 0);
  const bool ran = session.wait_for_queue();
  // The game is ended before the result is asserted, so a timeout does not leave it running.
  kill_and_reap(pid);
  ASSERT_TRUE(ran) << session.read("user/fake-game-trace.txt");
}

// Checks the complete output of an undisturbed run: the event log with its dates, an error log
// that exists but is empty, and the trace in its exact order. The working directory is compared in
// canonical form, since the temporary directory may itself be reached through a link.
TEST(FakeGame, RunsTheFixtureSession) {
  FakeSession session;
  run_to_queue_end(session, "");
  EXPECT_EQ(session.read("user/logs/game.log"), joined_lines(kFixtureLog));
  EXPECT_TRUE(fs::exists(session.user() / "logs/error.log"));
  EXPECT_EQ(session.read("user/logs/error.log"), "");
  const fs::path user = session.user();
  EXPECT_EQ(session.read("user/fake-game-trace.txt"),
            joined_lines({"argument: -userdir=" + user.string(), "argument: -start_tag=SWE",
                   "argument: -auto_run=commands.txt", "argument: -seed=42", "argument: -debug",
                   "working directory: " + fs::canonical(session.game()).string(), "SteamAppId: 236850",
                   "SteamGameId: (unset)", "userdir.txt: present", "steam_appid.txt: absent",
                   "mod: First mod (" + (user / "mod/first").string() + ")",
                   "mod: Second mod (" + (user / "mod/second").string() + ")", "command: ai", "command: speed 0",
                   "command: run fake_start.txt", "command: speed 5", "queue: empty"}));
}

TEST(FakeGame, ReportsUnknownScriptAndRunsTheRest) {
  FakeSession session;
  // Later in name order than fake_events.txt, so its fake.1 replaces the fixture's.
  session.write("user/mod/first/events/unknown.txt",
                "namespace = fake\n"
                "country_event = {\n"
                "\tid = fake.1\n"
                "\timmediate = {\n"
                "\t\tadd_army_tradition = 10\n"
                "\t\tif = {\n"
                "\t\t\tlimit = { is_at_war = yes }\n"
                "\t\t\tlog = \"unknown trigger held\"\n"
                "\t\t}\n"
                "\t\telse = { log = \"unknown trigger is false\" }\n"
                "\t\tcountry_event = { id = fake.3 }\n"
                "\t}\n"
                "}\n");
  run_to_queue_end(session, "");
  EXPECT_EQ(session.read("user/logs/error.log"),
            "[fake_eu4]: unknown key `add_army_tradition` in events/unknown.txt line 5\n"
            "[fake_eu4]: unknown key `is_at_war` in events/unknown.txt line 7\n");
  // The unknown trigger counts as false, so the else branch logs. The replaced fake.1 wrote the
  // BEGIN line, so that is missing, while fake.3 still runs and brings the END line on the same
  // day.
  EXPECT_EQ(session.read("user/logs/game.log"),
            joined_lines({kEvent + "[1444.11.11]: unknown trigger is false", kEvent + "[1444.11.11]: no flag in FRA",
                   kEvent + "[1444.11.11]: flag cleared",
                   kEvent + "[1444.11.11]: KELM_TEST_V2 run1 0123456789abcdef c0 END"}));
}

// The two treasury effects add up to 300 + 200.5 = 500.5, which must satisfy a level of 500 but
// not 501. Prestige 5 meets its level exactly, and stability lowered by 1 must fail a level of 0.
TEST(FakeGame, CountryValuesAddUpAndHoldFromTheirLevel) {
  FakeSession session;
  session.write("user/mod/first/events/values.txt",
                "namespace = fake\n"
                "country_event = {\n"
                "\tid = fake.1\n"
                "\timmediate = {\n"
                "\t\tadd_prestige = 5\n"
                "\t\tadd_treasury = 300\n"
                "\t\tadd_treasury = 200.5\n"
                "\t\tadd_stability = -1\n"
                "\t\tif = { limit = { prestige = 5 treasury = 500 } log = \"rich and famous\" }\n"
                "\t\tif = { limit = { treasury = 501 } log = \"too rich\" }\n"
                "\t\tif = { limit = { stability = 0 } log = \"too stable\" }\n"
                "\t}\n"
                "}\n");
  run_to_queue_end(session, "");
  EXPECT_EQ(session.read("user/logs/error.log"), "");
  const std::string log = session.read("user/logs/game.log");
  EXPECT_NE(log.find("rich and famous"), std::string::npos) << log;
  EXPECT_EQ(log.find("too rich"), std::string::npos) << log;
  EXPECT_EQ(log.find("too stable"), std::string::npos) << log;
}

// Each behaviour is compared with the whole fixture log, so a change to any other line fails too.
// The expected logs are derived from it: one lacks the last line, one has another run's id in its
// first and last line, and one is unchanged.
TEST(FakeGame, LogBehavioursChangeOnlyTheirLines) {
  const std::string foreign = "KELM_TEST_V2 foreign-run 0123456789abcdef c0 ";
  struct Case {
    std::string behaviours;
    std::vector<std::string> log;
  };
  std::vector<std::string> without_end(kFixtureLog.begin(), kFixtureLog.end() - 1);
  std::vector<std::string> foreign_log = kFixtureLog;
  foreign_log.front() = kEvent + "[1444.11.11]: " + foreign + "BEGIN";
  foreign_log.back() = kEvent + "[1445.1.7]: " + foreign + "END";
  const std::vector<Case> cases = {
      {"no-end", without_end},
      {"foreign-marker", foreign_log},
      {"no-error-log", kFixtureLog},
  };
  for (const auto& c : cases) {
    // Names the behaviour in a failure message, since all cases share the same expectations.
    SCOPED_TRACE(c.behaviours);
    FakeSession session;
    run_to_queue_end(session, c.behaviours);
    EXPECT_EQ(session.read("user/logs/game.log"), joined_lines(c.log));
    EXPECT_EQ(fs::exists(session.user() / "logs/error.log"), c.behaviours != "no-error-log");
  }
}

// The game ends by itself here, so the test waits for its exit instead of the queue. The trace
// must already hold the arguments but no mod or command, which places the exit between those two
// steps.
TEST(FakeGame, ExitBehaviourRunsNothing) {
  FakeSession session;
  const pid_t pid = session.start("exit=3");
  EXPECT_EQ(wait_exit(pid), 3);
  EXPECT_EQ(session.read("user/logs/game.log"), "");
  EXPECT_TRUE(fs::exists(session.user() / "logs/error.log"));
  const std::string trace = session.read("user/fake-game-trace.txt");
  EXPECT_NE(trace.find("argument: -debug\n"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("command:"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("mod:"), std::string::npos) << trace;
}

TEST(FakeGame, StaysUpAfterItsQueue) {
  FakeSession session;
  const fs::path pid_file = session.path("game.pid");
  const pid_t pid = session.start("pid-file=" + pid_file.string());
  ASSERT_TRUE(session.wait_for_queue());
  // execve keeps the process id, so the number the game writes equals the one fork returned.
  EXPECT_EQ(session.read("game.pid"), fmt::format("{}\n", pid));
  int status = 0;
  // With WNOHANG a result of 0 means the child exists and has not ended; a finished game would
  // give its pid.
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0);
  kill_and_reap(pid);
}

// Two behaviours are joined by a comma in one string. The existing settings file must differ
// afterwards and a new file must appear; their contents are left open.
TEST(FakeGame, TouchesTheProfileItIsGiven) {
  FakeSession session;
  session.write("profile/settings.txt", "language=\"l_english\"\n");
  const pid_t pid = session.start("touch-profile=" + session.path("profile").string() + ",exit=0");
  EXPECT_EQ(wait_exit(pid), 0);
  EXPECT_NE(session.read("profile/settings.txt"), "language=\"l_english\"\n");
  EXPECT_TRUE(fs::exists(session.path("profile/game_data.json")));
}

// A signal handler may write a volatile sig_atomic_t; the handler captures nothing, so the counter
// has to be a global.
volatile sig_atomic_t interrupts_seen = 0;

TEST(FakeGame, InterruptsItsParent) {
  FakeSession session;
  // A parent of its own counts the interrupts, so that none reaches the test process.
  const pid_t parent = ::fork();
  if (parent == 0) {
    // The zeroed flags leave SA_RESTART unset, so an interrupt breaks off waitpid and wait_exit
    // has to repeat it.
    struct sigaction action = {};
    action.sa_handler = [](int) { interrupts_seen = interrupts_seen + 1; };
    ::sigaction(SIGINT, &action, nullptr);
    const pid_t game = session.start("interrupt-parent=2,exit=0");
    // The count travels back as the exit code, with 100 standing for a game that did not end with
    // 0. Leaving through _exit also skips the session's destructor, so only the test process
    // removes the shared directory.
    const auto code = wait_exit(game);
    ::_exit(code == 0 ? interrupts_seen : 100);
  }
  ASSERT_GT(parent, 0);
  EXPECT_EQ(wait_exit(parent), 2);
}

}  // namespace
}  // namespace kelm_runner
