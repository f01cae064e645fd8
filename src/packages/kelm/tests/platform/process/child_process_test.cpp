#include "platform/process/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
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
  // The shell's own group id, its first blocked-signal mask and whether stdin is the null device.
  const std::string script =
      "pwd > out; echo \"$KELM_PROCESS_KEPT $KELM_PROCESS_REPLACED $KELM_PROCESS_ADDED\" >> out;"
      " cut -d' ' -f5 /proc/$$/stat >> out; grep SigBlk /proc/$$/status >> out;"
      " cat >> out; echo \"out:$1\"; echo err >&2; exit 3";
  auto child = ChildProcess::spawn({"/bin/sh",
                                    {"-c", script, "sh", "arg"},
                                    dir.path(),
                                    {{"KELM_PROCESS_REPLACED", "new"}, {"KELM_PROCESS_ADDED", "added"}}});
  ASSERT_TRUE(child) << child.error().display();
  const pid_t pid = child->id();
  const auto status = wait_for(*child);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 3);
  EXPECT_FALSE(status->signal);
  EXPECT_EQ(slurp(dir / "out"), dir.path().string() + "\ninherited new added\n" + std::to_string(pid) +
                                    "\nSigBlk:\t0000000000000000\n");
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
