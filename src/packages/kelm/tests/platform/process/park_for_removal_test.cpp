/*
 * Checks that unwanted trees are moved into the "removing" folder below the cache root and later
 * deleted from there. Each test points KELM_CACHE_ROOT at its own temporary folder before it calls
 * the code. park_for_removal only moves a tree and returns its new path, or nothing if it could
 * not; remove_tree_detached also has the contents deleted, after it has returned, so its test has
 * to poll for the outcome.
 */
#include "kelm/platform/process/park_for_removal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kelm/platform/process/detached_removal.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::platform::process {
namespace {

namespace fs = std::filesystem;

// A tree beside an output goes into the removal folder below the cache root, whole; a link in
// its place moves as a link, and what it points at stays.
TEST(ParkForRemoval, MovesTheTreeOrTheLinkItselfIntoTheRemovalFolder) {
  kelm::testing::TempDir tmp;
  kelm::testing::ScopedEnv env;
  env.set("KELM_CACHE_ROOT", (tmp / "cache").string());
  // The cache root has to exist beforehand: the last test shows that parking fails without it. The
  // "removing" folder is not made here, so parking has to create it.
  fs::create_directories(tmp / "cache");
  fs::create_directories(tmp / "out" / ".m.kelm-staging-1-0" / "common");
  std::ofstream(tmp / "out" / ".m.kelm-staging-1-0" / "common" / "a.txt") << "x";
  fs::create_directories(tmp / "theirs");
  std::ofstream(tmp / "theirs" / "keep.txt") << "y";
  fs::create_directory_symlink(tmp / "theirs", tmp / "out" / ".kelm-merge-analysis-abc");

  const auto tree = park_for_removal(tmp / "out" / ".m.kelm-staging-1-0");
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->parent_path(), tmp / "cache" / "removing");
  EXPECT_TRUE(fs::exists(*tree / "common" / "a.txt"));

  const auto link = park_for_removal(tmp / "out" / ".kelm-merge-analysis-abc");
  ASSERT_TRUE(link);
  // Checks the link itself, without following it; a move that followed it would have taken the
  // folder with keep.txt.
  EXPECT_TRUE(fs::is_symlink(*link));
  EXPECT_TRUE(fs::exists(tmp / "theirs" / "keep.txt"));
  EXPECT_TRUE(fs::is_empty(tmp / "out"));
}

// A tree a killed removal left in the removal folder goes with the next removal; one parked a
// moment ago is left to its own.
TEST(ParkForRemoval, TheNextRemovalTakesAlongWhatAKilledOneLeft) {
  kelm::testing::TempDir tmp;
  kelm::testing::ScopedEnv env;
  env.set("KELM_CACHE_ROOT", (tmp / "cache").string());
  fs::create_directories(tmp / "cache");
  fs::create_directories(tmp / "out" / ".kelm-merge-analysis-new");
  fs::create_directories(tmp / "out" / ".kelm-merge-analysis-old" / "common");
  std::ofstream(tmp / "out" / ".kelm-merge-analysis-old" / "common" / "a.txt") << "x";
  const auto left = park_for_removal(tmp / "out" / ".kelm-merge-analysis-old");
  ASSERT_TRUE(left);
  // Backdated by two hours to pass the one-hour age limit asked for below. The "1-0-running"
  // folder, made just now, stays under it and must not be listed.
  fs::last_write_time(*left, fs::file_time_type::clock::now() - std::chrono::hours(2));
  fs::create_directories(tmp / "cache" / "removing" / "1-0-running");
  EXPECT_EQ(stale_parked_trees(std::chrono::hours(1)), std::vector<fs::path>{*left});

  // The test closes its own descriptor right after the call, while the deletion may still be going
  // on.
  const int lock = ::open((tmp / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_TRUE(remove_tree_detached(tmp / "out" / ".kelm-merge-analysis-new", lock));
  ::close(lock);
  // Counts what is left in the removal folder; one entry, "1-0-running", is expected to remain.
  const auto left_in_removal = [&] {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(tmp / "cache" / "removing")) ++n;
    return n;
  };
  // The minute is only an upper bound for a slow machine: the loop ends as soon as the count is
  // down to one.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (left_in_removal() > 1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(fs::exists(*left));
  EXPECT_TRUE(fs::exists(tmp / "cache" / "removing" / "1-0-running"));
  EXPECT_TRUE(fs::is_empty(tmp / "out"));
}

// Where the removal folder cannot be trusted or reached, the tree stays where it is.
TEST(ParkForRemoval, LeavesTheTreeWhereTheRemovalFolderIsNotKelmsOwn) {
  struct Case {
    const char* name;
    // Spoils the cache folder for one case. It runs once both folders exist and before the tree to
    // park is made.
    void (*prepare)(const fs::path& cache, const fs::path& elsewhere);
  };
  const Case cases[] = {
      {"a link in the removal folder's place",
       [](const fs::path& cache, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, cache / "removing"); }},
      {"a removal folder others may write to",
       [](const fs::path& cache, const fs::path&) {
         // The mode is set by a separate chmod because the one given at creation is cut down by
         // the process's umask.
         fs::create_directory(cache / "removing");
         ::chmod((cache / "removing").c_str(), 0777);
       }},
      {"a file in the removal folder's place",
       [](const fs::path& cache, const fs::path&) { std::ofstream(cache / "removing") << "not a folder"; }},
      {"no cache root", [](const fs::path& cache, const fs::path&) { fs::remove(cache); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that what one prepare leaves behind cannot affect the next.
    kelm::testing::TempDir tmp;
    kelm::testing::ScopedEnv env;
    env.set("KELM_CACHE_ROOT", (tmp / "cache").string());
    fs::create_directories(tmp / "cache");
    fs::create_directories(tmp / "elsewhere");
    c.prepare(tmp / "cache", tmp / "elsewhere");
    fs::create_directories(tmp / "out" / ".kelm-merge-analysis-abc");

    // A refusal must change nothing: the tree stays in place, and in the link case nothing may
    // have gone through the link into "elsewhere".
    EXPECT_FALSE(park_for_removal(tmp / "out" / ".kelm-merge-analysis-abc"));
    EXPECT_TRUE(fs::is_directory(tmp / "out" / ".kelm-merge-analysis-abc"));
    EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
  }
}

}  // namespace
}  // namespace kelm::platform::process
