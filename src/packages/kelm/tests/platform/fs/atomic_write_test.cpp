/*
 * Exercises replacing a file through a temporary one beside it: the content goes to the temporary
 * file, and a commit renames it over the target. The tests look at the target's content and also
 * count directory entries, because a leftover temporary file would show only there. AtomicFile
 * exposes the separate steps, while write_atomically does them in one call.
 */
#include "kelm/platform/fs/atomic_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"

namespace kelm::platform::fs {
namespace {

using kelm::testing::slurp;
using kelm::testing::TempDir;

// The empty braces become a default-constructed directory_iterator, which is the end iterator.
std::size_t count_entries(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(WriteAtomically, CreatesAndReplacesWithoutLeftovers) {
  TempDir dir;
  const auto target = dir / "entry.bin";
  ASSERT_TRUE(write_atomically(target, std::string_view("first")));
  EXPECT_EQ(slurp(target), "first");
  ASSERT_TRUE(write_atomically(target, std::string_view("second, longer"), {.durable = true}));
  EXPECT_EQ(slurp(target), "second, longer");
  EXPECT_EQ(count_entries(dir.path()), 1u);
}

TEST(WriteAtomically, ReplacementKeepsPermissionBits) {
  TempDir dir;
  const auto target = dir.write("private.toml", "a = 1");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  ASSERT_TRUE(write_atomically(target, std::string_view("a = 2")));
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(WriteAtomically, MissingDirectoryFailsCleanly) {
  TempDir dir;
  auto r = write_atomically(dir / "absent/entry.bin", std::string_view("x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().op, FsOp::Create);
  EXPECT_TRUE(r.error().not_found());
  // The temporary name is no business of the caller's: the error names the file asked for.
  EXPECT_EQ(r.error().path, dir / "absent/entry.bin");
  EXPECT_EQ(count_entries(dir.path()), 0u);
}

TEST(WriteAtomically, TakenTemporaryNamesAreRetriedThenGivenUp) {
  TempDir dir;
  dir.write("taken", "foreign");
  const auto target = dir / "out.txt";
  int calls = 0;
  AtomicWriteOptions opts;
  opts.temp_namer = [&](const std::filesystem::path& t, std::uint64_t counter) {
    // The first three calls return a name that already exists and the fourth a free one, hence
    // four calls below. The existing file must be skipped, not overwritten, as it may belong to
    // another writer.
    return ++calls <= 3 ? dir / "taken" : default_temp_path(t, counter);
  };
  ASSERT_TRUE(write_atomically(target, std::string_view("ok"), opts));
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(slurp(target), "ok");
  EXPECT_EQ(slurp(dir / "taken"), "foreign");

  // Now each attempt collides, so the write gives up with the collision as its error and the
  // target keeps "ok".
  opts.max_attempts = 5;
  opts.temp_namer = [&](const std::filesystem::path&, std::uint64_t) { return dir / "taken"; };
  auto r = write_atomically(target, std::string_view("never"), opts);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().already_exists());
  EXPECT_EQ(slurp(target), "ok");
}

TEST(WriteAtomically, DefaultTempNameSitsBesideTarget) {
  const auto p = default_temp_path("/a/b/entry.bin", 7);
  // The same directory matters because a rename replaces a file atomically only within one file
  // system.
  EXPECT_EQ(p.parent_path(), "/a/b");
  EXPECT_EQ(p.filename().string(), "entry.bin." + std::to_string(::getpid()) + ".7.tmp");
}

TEST(AtomicFile, UncommittedFileIsRemovedAndTargetUntouched) {
  TempDir dir;
  const auto target = dir.write("keep.txt", "old");
  {
    // Leaving this block without a commit destroys the file object, which removes the temporary
    // file.
    auto f = AtomicFile::create(target);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->write(std::string_view("partial")));
    EXPECT_TRUE(std::filesystem::exists(f->temp_path()));
  }
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(count_entries(dir.path()), 1u);

  auto f = AtomicFile::create(target);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->write(std::string_view("new ")));
  ASSERT_TRUE(f->write(std::string_view("content")));
  ASSERT_TRUE(f->commit());
  EXPECT_EQ(slurp(target), "new content");
  EXPECT_FALSE(f->commit());  // a second commit is refused, not a rename of nothing
}

TEST(WriteAtomically, ConcurrentWritersLeaveOneCompleteFile) {
  TempDir dir;
  const auto target = dir / "shared.bin";
  // Different letters and lengths make a mixed or cut-off result unequal to both strings.
  const std::string a(100000, 'a'), b(50000, 'b');
  auto writer = [&](const std::string& content) {
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(write_atomically(target, std::string_view(content)));
  };
  // std::thread copies its arguments, so std::cref passes references instead; the strings outlive
  // both threads because of the joins below.
  std::thread t1(writer, std::cref(a)), t2(writer, std::cref(b));
  t1.join();
  t2.join();
  const auto got = slurp(target);
  EXPECT_TRUE(got == a || got == b);
  EXPECT_EQ(count_entries(dir.path()), 1u);
}

TEST(StagingDir, FreshDirectoriesBesideTarget) {
  TempDir dir;
  // The same target is passed twice to show that each call makes a new directory instead of
  // reusing the first.
  auto s1 = create_staging_dir(dir / "out");
  auto s2 = create_staging_dir(dir / "out");
  ASSERT_TRUE(s1 && s2);
  EXPECT_NE(*s1, *s2);
  EXPECT_EQ(s1->parent_path(), dir.path());
  EXPECT_TRUE(std::filesystem::is_directory(*s1));
  EXPECT_TRUE(sync_dir(*s1));
}

}  // namespace
}  // namespace kelm::platform::fs
