// Commands held long by a fixture (a check reading its playset from a pipe the test never
// writes, a merge waiting for a conflict answer): they speak every two seconds, and Ctrl-C, SIGTERM or
// a hang-up ends them at once with 130, 143 or 129, leaving none of their temporary, staging or lock
// files behind.
#include "run_kelm.h"
#include "testing/build_paths.h"
#include "testing/temp_dir.h"
#include "tui/tmux_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A kelm process whose standard input stays open and never answers: a pipe the test never
// writes, or a terminal (`at_terminal`) that nobody types into. Its standard error (or the
// terminal's whole output) is collected as it comes.
class HeldRun {
 public:
  HeldRun(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& dir,
          bool at_terminal = false)
      : err_(dir / "err") {
    if (at_terminal) {
      int master = -1;
      pid_ = ::forkpty(&master, nullptr, nullptr, nullptr);
      if (pid_ == 0) kelm_cli::testing::exec_kelm(args, env);
      terminal_ = master;
      reader_ = std::thread([this] {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(terminal_, buffer, sizeof buffer)) > 0) {
          const std::lock_guard lock(mutex_);
          seen_.append(buffer, static_cast<std::size_t>(n));
        }
      });
      return;
    }
    int in[2];
    EXPECT_EQ(::pipe(in), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::close(in[1]);
      ::dup2(::open("/dev/null", O_WRONLY), 1);
      ::dup2(::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      kelm_cli::testing::exec_kelm(args, env);
    }
    ::close(in[0]);
    stdin_ = in[1];
  }
  ~HeldRun() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stdin_ >= 0) ::close(stdin_);
    if (reader_.joinable()) reader_.join();  // the read ends with EIO once the child is gone
    if (terminal_ >= 0) ::close(terminal_);
  }

  std::string err() const {
    if (terminal_ < 0) return kelm::testing::slurp(err_);
    const std::lock_guard lock(mutex_);
    return seen_;
  }

  // Waits until the output holds `text`, up to `limit`.
  bool wait_for_err(std::string_view text, std::chrono::seconds limit) const {
    for (const auto end = Clock::now() + limit; Clock::now() < end; std::this_thread::sleep_for(50ms))
      if (err().find(text) != std::string::npos) return true;
    return false;
  }

  // Sends `signal` and waits for the exit; gives the exit status (-1 when killed by a signal or
  // still running after `limit`) and how long the process took to end.
  std::pair<int, Clock::duration> interrupt(int signal, std::chrono::seconds limit) {
    const auto sent = Clock::now();
    ::kill(pid_, signal);
    int raw = 0;
    while (Clock::now() - sent < limit) {
      if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return {*status_, Clock::now() - sent};
      }
      std::this_thread::sleep_for(10ms);
    }
    return {-1, Clock::now() - sent};
  }

 private:
  fs::path err_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int terminal_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::string seen_;
  std::optional<int> status_;
};

std::vector<std::string> entry_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class HeldCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    env = {"HOME=" + tmp.path().string(), "KELM_CONFIG_DIR=" + (tmp / "config").string(),
           "KELM_CACHE_ROOT=" + (tmp / "cache").string(), "KELM_DATA_DIR=" + (tmp / "data").string(), "NO_COLOR=1"};
  }

  kelm::testing::TempDir tmp;
  std::vector<std::string> env;
};

// A base-data install waits for the lock another process holds on the installed data: a long
// silent stage.
TEST_F(HeldCommands, ADataBuildWaitingForALockSpeaksEveryTwoSecondsAndEndsOnAnInterrupt) {
  const fs::path lock_path = tmp / "data/eu4/.snapshot-1.37.5.lock";
  fs::create_directories(lock_path.parent_path());
  const int held = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  for (const auto& [quiet, signal, code] :
       {std::tuple{false, SIGINT, 130}, std::tuple{true, SIGTERM, 143}, std::tuple{true, SIGHUP, 129}}) {
    SCOPED_TRACE(code);
    kelm::testing::TempDir logs;
    std::vector<std::string> args = {"data",           "build", "eu4", "--from-game-path",
                                     (kelm::testing::source_dir() / "examples/game").string(),
                                     "--game-version", "1.37.5", "--install"};
    if (quiet) args.insert(args.begin(), "-q");
    HeldRun run(args, env, logs.path());
    if (quiet) {
      std::this_thread::sleep_for(3s);
    } else {
      EXPECT_TRUE(run.wait_for_err("[data] write_outputs: working elapsed_s=", 20s)) << run.err();
      const auto first = run.err().find("working elapsed_s=");
      EXPECT_TRUE(run.wait_for_err("working elapsed_s=", 5s));
      std::this_thread::sleep_for(2500ms);
      EXPECT_NE(run.err().find("working elapsed_s=", first + 1), std::string::npos) << run.err();
    }
    const auto [status, took] = run.interrupt(signal, 5s);
    EXPECT_EQ(status, code) << run.err();
    EXPECT_LT(took, 1s);
    if (quiet) {
      EXPECT_EQ(run.err(), "");
    }
    EXPECT_EQ(entry_names(lock_path.parent_path()), std::vector<std::string>{".snapshot-1.37.5.lock"});
  }
  ::close(held);
}

// A merge of a copy of examples/conflict at a terminal asks for the conflict, which nobody answers;
// the interrupt then finds its analysis folder to clean up.
TEST_F(HeldCommands, AMergeWaitingForAnAnswerEndsOnAnInterruptAndLeavesNothingBehind) {
  fs::copy(kelm::testing::source_dir() / "examples", tmp / "examples", fs::copy_options::recursive);
  const auto built = kelm_cli::testing::run_kelm(
      {"data", "build", "eu4", "--from-game-path", (tmp / "examples/game").string(), "--install"}, env);
  ASSERT_EQ(built.status, 0) << built.err;
  fs::create_directories(tmp / "outputs");
  for (const auto& [signal, code] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    SCOPED_TRACE(code);
    kelm::testing::TempDir logs;
    HeldRun run({"merge", (tmp / "examples/conflict/kelm.toml").string(), "--out", (tmp / "outputs/merged").string(),
                 "--cli-prompt"},
                env, logs.path(), true);
    ASSERT_TRUE(run.wait_for_err("[kelm] interactive mode", 30s)) << run.err();
    std::this_thread::sleep_for(1s);  // into the analysis, or at the question
    const auto [status, took] = run.interrupt(signal, 5s);
    EXPECT_EQ(status, code) << run.err();
    // A merge that does not stop by itself is ended after its grace period; the margin is for a
    // busy machine, the point is that no interrupt waits for the rest of the work.
    EXPECT_LT(took, 2s) << run.err();
    // The analysis folder goes in a process of its own that starts once kelm has ended.
    EXPECT_TRUE(kelm_cli::tui::testing::poll_until([&] { return entry_names(tmp / "outputs").empty(); }))
        << ::testing::PrintToString(entry_names(tmp / "outputs"));
  }
}

}  // namespace
