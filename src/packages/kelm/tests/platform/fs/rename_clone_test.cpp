/*
 * Checks the calls that move, swap and copy files, with weight on what is left after a failure.
 * Renames either refuse or replace an existing target; an exchange swaps two paths; a clone copies
 * content and mode. Exchange and clone depend on the file system, so their tests accept a refusal,
 * provided it has the right type. Small marker texts show which file ended up under which name.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "kelm/platform/fs/clone.h"
#include "kelm/platform/fs/rename.h"
#include "testing/temp_dir.h"

namespace kelm::platform::fs {
namespace {

using kelm::testing::slurp;
using kelm::testing::TempDir;

TEST(RenameNoReplace, MovesOnlyIntoFreeNames) {
  TempDir dir;
  const auto a = dir.write("a.txt", "A");
  const auto b = dir.write("b.txt", "B");
  auto taken = rename_no_replace(a, b);
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.error().already_exists());
  EXPECT_EQ(taken.error().display(), "cannot rename " + a.string() + " to " + b.string() + ": the target already exists");
  // A refused rename leaves both files as they were.
  EXPECT_EQ(slurp(a), "A");
  EXPECT_EQ(slurp(b), "B");

  ASSERT_TRUE(rename_no_replace(a, dir / "c.txt"));
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_EQ(slurp(dir / "c.txt"), "A");

  std::filesystem::create_directories(dir / "d1/inner");
  // Directories move under the same rule, with their content.
  ASSERT_TRUE(rename_no_replace(dir / "d1", dir / "d2"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "d2/inner"));
}

TEST(RenameReplace, ReplacesExistingFile) {
  TempDir dir;
  ASSERT_TRUE(rename_replace(dir.write("new", "N"), dir.write("old", "O")));
  EXPECT_EQ(slurp(dir / "old"), "N");
  auto r = rename_replace(dir / "missing", dir / "old");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().not_found());
}

TEST(ExchangePaths, SwapsDirectoriesOrSaysWhy) {
  TempDir dir;
  dir.write("live/version", "1");
  dir.write("staged/version", "2");
  auto r = exchange_paths(dir / "staged", dir / "live");
  // Only a lack of support skips the test, and its text is checked first. Other errors fail at the
  // ASSERT below.
  if (!r && r.error().unsupported()) {
    EXPECT_NE(r.error().display().find("does not support atomic exchange"), std::string::npos);
    GTEST_SKIP() << r.error().display();
  }
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(slurp(dir / "live/version"), "2");
  // The old version is not lost: it now sits under the other name.
  EXPECT_EQ(slurp(dir / "staged/version"), "1");

  auto missing = exchange_paths(dir / "live", dir / "absent");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().not_found());
  // A missing path must not pass for a lack of support, or the skip above could hide it.
  EXPECT_FALSE(missing.error().unsupported());
}

TEST(ExchangeError, RefusalTextIsClear) {
  // The error is built by hand, so its text is checked even where the file system can exchange
  // paths.
  const auto e = fs_error(FsOp::Exchange, "/x/a", "/x/b", EINVAL);
  EXPECT_TRUE(e.unsupported());
  EXPECT_EQ(e.display(),
            "cannot exchange /x/a and /x/b: the file system does not support atomic exchange (Invalid argument (os "
            "error 22))");
}

TEST(CloneFile, CopiesContentAndMode) {
  TempDir dir;
  std::string content(200000, 'z');
  const auto src = dir.write("src.bin", content);
  ::chmod(src.c_str(), 0640);
  auto m = clone_file(src, dir / "dst.bin");
  ASSERT_TRUE(m) << m.error().display();
  EXPECT_EQ(slurp(dir / "dst.bin"), content);
  struct stat st{};
  ASSERT_EQ(::stat((dir / "dst.bin").c_str(), &st), 0);
  // The mask drops the file type bits. 0640 differs from the usual defaults 0644 and 0600, so a
  // mode that was not copied shows.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  auto exists = clone_file(src, dir / "dst.bin");
  ASSERT_FALSE(exists);
  EXPECT_TRUE(exists.error().already_exists());

  dir.write("other.bin", "short");
  ASSERT_TRUE(clone_file(dir / "other.bin", dir / "dst.bin", {.replace = true}));
  // Five bytes replace 200000; a target overwritten without being cut would keep a tail of 'z'.
  EXPECT_EQ(slurp(dir / "dst.bin"), "short");

  auto missing = clone_file(dir / "nope", dir / "x");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().not_found());
  // The failed call must not leave an empty target behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

TEST(CloneFile, CloneOnlyFailsCleanlyWhereUnsupported) {
  TempDir dir;
  const auto src = dir.write("src.bin", "data");
  // With copying ruled out, the outcome depends on the file system. Either a true clone is
  // reported, or the error names the clone step and no target remains.
  auto m = clone_file(src, dir / "dst.bin", {.allow_copy = false});
  if (m) {
    EXPECT_EQ(*m, CopyMethod::Clone);
    EXPECT_EQ(slurp(dir / "dst.bin"), "data");
  } else {
    EXPECT_EQ(m.error().op, FsOp::Clone);
    EXPECT_FALSE(std::filesystem::exists(dir / "dst.bin"));
  }
}

}  // namespace
}  // namespace kelm::platform::fs
