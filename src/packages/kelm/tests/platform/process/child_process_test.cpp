#include "kelm/platform/process/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>
#include <thread>

#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::platform::process {
namespace {

using kelm::testing::slurp;

// Waits for the child to end by itself; none after ten seconds.
std::optional<ExitStatus> wait_for(ChildProcess& child) {
  for (int i = 0; i < 1000; ++i) {
    auto status = child.try_wait();
    if (!status) return std::nullopt;
    if (*status) return *status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// Gone, or a zombie waiting for whoever adopted it to reap it.
bool ended(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && stat.substr(close + 2, 1) == "Z";
}

TEST(ChildProcess, StartsInItsDirectoryWithTheAddedVariablesAndNothingElseAttached) {
  kelm::testing::TempDir dir;
  kelm::testing::ScopedEnv env;
  env.set("KELM_PROCESS_KEPT", "inherited").set("KELM_PROCESS_REPLACED", "old");
  // A descriptor left open across exec, as a library or the test's own parent may leave one:
  // the child must not hold it, whatever else this process has open.
  const int leaked = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(leaked, 3);
  // The shell's own group id, the blocked-signal mask it passes on (read by grep of its own: the
  // shell itself blocks every signal for a moment around each fork) and whether stdin is the null
  // device; then it waits while this test reads which descriptors it holds (none but 0, 1 and 2
  // outside a redirection of its own).
  const std::string script =
      "pwd > out; echo \"$KELM_PROCESS_KEPT $KELM_PROCESS_REPLACED $KELM_PROCESS_ADDED\" >> out;"
      " cut -d' ' -f5 /proc/$$/stat >> out; grep SigBlk /proc/self/status >> out;"
      " cat >> out; : > waiting; sleep 2; echo \"out:$1\"; echo err >&2; exit 3";
  auto child = ChildProcess::spawn({"/bin/sh",
                                    {"-c", script, "sh", "arg"},
                                    dir.path(),
                                    {{"KELM_PROCESS_REPLACED", "new"}, {"KELM_PROCESS_ADDED", "added"}}});
  ASSERT_TRUE(child) << child.error().display();
  const pid_t pid = child->id();
  std::vector<std::string> held;
  for (int i = 0; i < 500 && held != std::vector<std::string>{"0", "1", "2"}; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!std::filesystem::exists(dir / "waiting")) continue;
    held.clear();
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
      held.push_back(entry.path().filename().string());
    std::ranges::sort(held);
  }
  EXPECT_EQ(held, (std::vector<std::string>{"0", "1", "2"}));
  const auto status = wait_for(*child);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 3);
  EXPECT_FALSE(status->signal);
  EXPECT_EQ(slurp(dir / "out"), dir.path().string() + "\ninherited new added\n" + std::to_string(pid) +
                                    "\nSigBlk:\t0000000000000000\n");
  ::close(leaked);
}

TEST(ChildProcess, KillEndsTheWholeGroup) {
  kelm::testing::TempDir dir;
  // A grandchild in the same group, which must die with it.
  auto child = ChildProcess::spawn({"/bin/sh", {"-c", "sleep 60 & echo $! > grandchild; wait"}, dir.path(), {}});
  ASSERT_TRUE(child) << child.error().display();
  for (int i = 0; i < 500 && slurp(dir / "grandchild").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const pid_t grandchild = std::stoi(slurp(dir / "grandchild"));
  auto running = child->try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(*running);
  child->kill_and_reap();
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = ended(grandchild);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
  EXPECT_FALSE(child->try_wait());  // reaped: nothing left to ask about
}

TEST(ChildProcess, AProgramThatCannotStartIsAnError) {
  kelm::testing::TempDir dir;
  const auto missing = ChildProcess::spawn({dir / "missing", {}, dir.path(), {}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(),
            "cannot start " + (dir / "missing").string() + ": No such file or directory (os error 2)");
  const auto no_dir = ChildProcess::spawn({"/bin/true", {}, dir / "no-such-dir", {}});
  EXPECT_FALSE(no_dir);
}

}  // namespace
}  // namespace kelm::platform::process
