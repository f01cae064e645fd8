#include "kelm/platform/process/leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "testing/temp_dir.h"

namespace kelm::platform::process {
namespace {

namespace fs = std::filesystem;

// A child process registers a folder with content, the lock file it holds, and a lock file whose
// name another run has taken over since, then ends on an interrupt: the status is the one asked
// for, its own lock file is gone at once, the other run's stays, and the folder is out of sight at
// once (moved below the cache root) and gone soon after.
TEST(ExitRemovingLeftovers, RemovesWhatTheRunMadeAndNothingElse) {
  kelm::testing::TempDir tmp;
  fs::create_directories(tmp / "cache");
  const fs::path staging = tmp / "staging";
  const fs::path own_lock = tmp / ".out.kelm-lock";
  const fs::path taken_lock = tmp / ".other.kelm-lock";
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("KELM_CACHE_ROOT", (tmp / "cache").c_str(), 1);
    fs::create_directories(staging / "common");
    std::ofstream(staging / "common" / "ideas.txt") << "x";
    // Kept registered until the exit: never destroyed.
    new Leftover(staging);
    const int own = ::open(own_lock.c_str(), O_RDWR | O_CREAT, 0644);
    new Leftover(own_lock, own);
    const int replaced = ::open(taken_lock.c_str(), O_RDWR | O_CREAT, 0644);
    std::ofstream(tmp / "newer") << "another run's lock";
    fs::rename(tmp / "newer", taken_lock);
    new Leftover(taken_lock, replaced);
    exit_removing_leftovers(7, [&] { std::ofstream(tmp / "last-words") << "said"; });
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_FALSE(fs::exists(own_lock));
  EXPECT_TRUE(fs::exists(taken_lock));
  EXPECT_TRUE(fs::exists(tmp / "last-words"));
  EXPECT_FALSE(fs::exists(staging));
  const fs::path removing = tmp / "cache" / "removing";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::is_empty(removing) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(fs::is_empty(removing));
}

}  // namespace
}  // namespace kelm::platform::process
