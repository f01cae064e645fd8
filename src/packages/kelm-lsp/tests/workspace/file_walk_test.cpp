// The tree walk under the workspace scan: every regular file below the root, links below it
// left alone, and what it cannot read told to the caller instead of being lost.
#include "kelm/platform/cache_store/file_walk.h"

#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kelm::platform::cache_store {
namespace {

namespace fs = std::filesystem;

struct Walked {
  std::vector<fs::path> files;
  std::vector<fs::path> errors;
};

Walked walk(const fs::path& root) {
  Walked out;
  walk_regular_files(
      root, [&](const fs::path& p) { out.files.push_back(p); },
      [&](const fs::path& where, const std::error_code& ec) {
        EXPECT_TRUE(ec);
        out.errors.push_back(where);
      });
  std::ranges::sort(out.files);
  return out;
}

TEST(WalkRegularFiles, FindsFilesAndReportsWhatItCannotRead) {
  kelm::testing::TempDir dir;
  dir.write("root/a.txt", "a");
  dir.write("root/sub/deep/b.txt", "b");
  dir.write("elsewhere/c.txt", "c");
  fs::create_directory_symlink(dir / "elsewhere", dir / "root" / "link");
  fs::create_symlink(dir / "elsewhere" / "c.txt", dir / "root" / "file_link.txt");

  const Walked tree = walk(dir / "root");
  EXPECT_EQ(tree.files, (std::vector<fs::path>{dir / "root" / "a.txt", dir / "root" / "sub" / "deep" / "b.txt"}));
  EXPECT_TRUE(tree.errors.empty());

  const Walked missing = walk(dir / "none");
  EXPECT_TRUE(missing.files.empty());
  EXPECT_EQ(missing.errors, std::vector<fs::path>{dir / "none"});

  const Walked file_root = walk(dir / "root" / "a.txt");
  EXPECT_TRUE(file_root.files.empty());
  EXPECT_EQ(file_root.errors, std::vector<fs::path>{dir / "root" / "a.txt"});

  // Without a handler the walk is silent, as before.
  std::size_t files = 0;
  walk_regular_files(dir / "none", [&](const fs::path&) { ++files; });
  EXPECT_EQ(files, 0u);
}

}  // namespace
}  // namespace kelm::platform::cache_store
