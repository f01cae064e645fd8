/*
 * Checks file locks taken through separate opens in one process, and the identity record that
 * tells a replaced file from an unchanged one. The lock tests hold one lock and request another,
 * either without waiting or from a second thread that must block. That thread's state is read from
 * /proc/locks, which ties the test to Linux. The identity test follows one path through
 * replacement, a time change and a link.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "kelm/platform/fs/atomic_write.h"
#include "kelm/platform/fs/identity.h"
#include "kelm/platform/fs/lock.h"
#include "testing/temp_dir.h"

namespace kelm::platform::fs {
namespace {

using kelm::testing::TempDir;

// True once some lock request on the file with inode `ino` is blocked: the kernel lists it in
// /proc/locks with "->" before the lock it waits for.
bool lock_request_blocked_on(ino_t ino) {
  std::ifstream locks("/proc/locks");
  // The inode is the last part of a "major:minor:inode" field, so the colon and the space keep 12
  // from matching 112 or 123.
  const std::string inode = ":" + std::to_string(ino) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
  return false;
}

TEST(FileLock, SharedAndExclusiveExcludeAcrossOpensInOneProcess) {
  TempDir dir;
  const auto path = dir / "install.lock";
  auto s1 = FileLock::acquire(path, LockMode::Shared);
  ASSERT_TRUE(s1);
  auto s2 = FileLock::try_acquire(path, LockMode::Shared);
  ASSERT_TRUE(s2 && s2->has_value());
  auto ex = FileLock::try_acquire(path, LockMode::Exclusive);
  // The result has two layers: the outer one says whether the request worked, the inner optional
  // whether the lock was obtained. A busy lock is a success holding nothing.
  ASSERT_TRUE(ex);
  EXPECT_FALSE(ex->has_value());

  // Both shared locks must go before an exclusive one fits: one is released by call, the other by
  // destroying its object.
  s1->release();
  s2->reset();
  auto ex2 = FileLock::try_acquire(path, LockMode::Exclusive);
  ASSERT_TRUE(ex2 && ex2->has_value());
  auto sh = FileLock::try_acquire(path, LockMode::Shared);
  ASSERT_TRUE(sh);
  EXPECT_FALSE(sh->has_value());
}

TEST(FileLock, BlockingAcquireWaitsForRelease) {
  TempDir dir;
  const auto path = dir / "l";
  auto held = FileLock::acquire(path, LockMode::Exclusive);
  ASSERT_TRUE(held);
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    auto l = FileLock::acquire(path, LockMode::Exclusive);
    got = l.has_value();
  });
  struct stat st{};
  // The first acquire created the lock file, so its inode can be looked up by now.
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  while (!got.load() && !lock_request_blocked_on(st.st_ino)) std::this_thread::yield();
  // The loop ended either with the lock obtained, which is the failure, or with the waiter seen
  // blocked in the kernel. No sleep has to guess how long that takes.
  EXPECT_FALSE(got.load());
  // This must come before the join, or the waiter would block forever.
  held->release();
  waiter.join();
  EXPECT_TRUE(got.load());
}

TEST(FileLock, UnopenableLockFileIsAnError) {
  TempDir dir;
  auto r = FileLock::acquire(dir / "missing-dir/l", LockMode::Exclusive);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().not_found());
}

TEST(FileIdentity, TracksReplacementAndTimes) {
  TempDir dir;
  const auto p = dir.write("f.txt", "hello");
  auto a = file_identity(p);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->size, 5u);
  EXPECT_EQ(a->kind, FileKind::Regular);
  EXPECT_EQ(*file_identity(p), *a);

  ASSERT_TRUE(write_atomically(p, std::string_view("hello")));
  auto b = file_identity(p);
  ASSERT_TRUE(b);
  EXPECT_NE(b->inode, a->inode);  // same bytes, but a new file
  EXPECT_NE(*b, *a);

  ASSERT_TRUE(set_modified(p, {1000, 500}));
  auto c = file_identity(p);
  EXPECT_EQ(c->modified, (FileTime{1000, 500}));

  std::filesystem::create_symlink(p, dir / "ln");
  EXPECT_EQ(file_identity(dir / "ln", FollowLinks::No)->kind, FileKind::Symlink);
  // Links are followed by default, so the link reports its target's inode.
  EXPECT_EQ(file_identity(dir / "ln")->inode, c->inode);
  EXPECT_TRUE(file_identity(dir / "nope").error().not_found());
}

}  // namespace
}  // namespace kelm::platform::fs
