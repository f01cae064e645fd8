#include "kelm/platform/process/park_for_removal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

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
  EXPECT_TRUE(fs::is_symlink(*link));
  EXPECT_TRUE(fs::exists(tmp / "theirs" / "keep.txt"));
  EXPECT_TRUE(fs::is_empty(tmp / "out"));
}

// Where the removal folder cannot be trusted or reached, the tree stays where it is.
TEST(ParkForRemoval, LeavesTheTreeWhereTheRemovalFolderIsNotKelmsOwn) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& cache, const fs::path& elsewhere);
  };
  const Case cases[] = {
      {"a link in the removal folder's place",
       [](const fs::path& cache, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, cache / "removing"); }},
      {"a removal folder others may write to",
       [](const fs::path& cache, const fs::path&) {
         fs::create_directory(cache / "removing");
         ::chmod((cache / "removing").c_str(), 0777);
       }},
      {"a file in the removal folder's place",
       [](const fs::path& cache, const fs::path&) { std::ofstream(cache / "removing") << "not a folder"; }},
      {"no cache root", [](const fs::path& cache, const fs::path&) { fs::remove(cache); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kelm::testing::TempDir tmp;
    kelm::testing::ScopedEnv env;
    env.set("KELM_CACHE_ROOT", (tmp / "cache").string());
    fs::create_directories(tmp / "cache");
    fs::create_directories(tmp / "elsewhere");
    c.prepare(tmp / "cache", tmp / "elsewhere");
    fs::create_directories(tmp / "out" / ".kelm-merge-analysis-abc");

    EXPECT_FALSE(park_for_removal(tmp / "out" / ".kelm-merge-analysis-abc"));
    EXPECT_TRUE(fs::is_directory(tmp / "out" / ".kelm-merge-analysis-abc"));
    EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
  }
}

}  // namespace
}  // namespace kelm::platform::process
