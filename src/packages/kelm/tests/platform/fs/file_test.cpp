/*
 * Checks reading whole files, the error codes and texts of refused reads, and how strictly links
 * in a path are treated. Files, links and a FIFO are made in a fresh temporary directory for each
 * test, then read under one of three link policies, from following links to refusing one in any
 * component. The link query at the end is tried on the same paths as those reads.
 */
#include "kelm/platform/fs/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "testing/temp_dir.h"

namespace kelm::platform::fs {
namespace {

using kelm::testing::TempDir;

TEST(ReadFile, ReadsWholeFilesOfAnySize) {
  TempDir dir;
  EXPECT_EQ(read_file_text(dir.write("empty.txt", "")).value(), "");
  std::string big(300000, '\0');
  // Since 7 is odd, the bytes run through all 256 values, zero and newline included, so a read
  // that stops at or translates one of them shows up.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7);
  EXPECT_EQ(read_file_text(dir.write("big.bin", big)).value(), big);
}

TEST(ReadFile, TypedErrorsNameThePath) {
  TempDir dir;
  auto missing = read_file(dir / "nope.txt");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().not_found());
  EXPECT_EQ(missing.error().display(),
            "cannot open " + (dir / "nope.txt").string() + ": No such file or directory (os error 2)");

  auto directory = read_file(dir.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().code, EISDIR);

  // A FIFO with no writer must be refused, not waited on.
  const auto fifo = dir / "fifo";
  // Opening a FIFO for reading normally blocks until a writer comes, so a lost check would hang
  // the test here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto special = read_file(fifo);
  ASSERT_FALSE(special);
  EXPECT_EQ(special.error().code, kNotRegularFile);
  EXPECT_NE(special.error().display().find("not a regular file"), std::string::npos);
}

TEST(OpenRead, LinkPolicies) {
  TempDir dir;
  dir.write("real/file.txt", "x");
  std::filesystem::create_symlink(dir / "real/file.txt", dir / "link.txt");
  std::filesystem::create_directory_symlink(dir / "real", dir / "linkdir");

  EXPECT_TRUE(read_file(dir / "link.txt", Links::Follow));
  auto last = read_file(dir / "link.txt", Links::RefuseLast);
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error().code, ELOOP);

  // A link in the middle passes RefuseLast but not RefuseAnyComponent.
  EXPECT_TRUE(read_file(dir / "linkdir/file.txt", Links::RefuseLast));
  auto any = read_file(dir / "linkdir/file.txt", Links::RefuseAnyComponent);
  ASSERT_FALSE(any);
  EXPECT_EQ(any.error().code, ELOOP);
  EXPECT_EQ(read_file_text(dir / "real/file.txt", Links::RefuseAnyComponent).value(), "x");

  EXPECT_TRUE(path_has_symlink(dir / "linkdir/file.txt").value());
  EXPECT_TRUE(path_has_symlink(dir / "link.txt").value());
  EXPECT_FALSE(path_has_symlink(dir / "real/file.txt").value());
  // Components that do not exist are no links: the answer is false, not an error.
  EXPECT_FALSE(path_has_symlink(dir / "real/missing/deeper").value());
}

}  // namespace
}  // namespace kelm::platform::fs
