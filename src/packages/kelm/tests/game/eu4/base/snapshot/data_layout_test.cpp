/*
 * Checks where base data is kept and how access to it is locked. A game version is turned into a
 * path component, joined to a data root taken from the environment, and used to name both an
 * install directory and a lock file. Tests that touch the disk first point KELM_DATA_DIR at a
 * temporary directory, since paths and locks are worked out from the environment when asked for.
 * The last tests cover creating, keeping and waiting for locks.
 */
#include "kelm/game/eu4/base/snapshot/data_layout.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::game::eu4::base::snapshot {
namespace {

using kelm::testing::ScopedEnv;
using kelm::testing::TempDir;

TEST(BaseDataLayout, SanitisesVersionComponents) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // One underscore replaces each unsuitable character, not each byte: the seven bytes of the
  // two-character case give "__". Dots pass through, so ".." comes out unchanged and has to be
  // refused elsewhere.
  const Case cases[] = {
      {"1.37.5", "1.37.5"},
      {"v1.37 beta", "v1.37_beta"},
      {"1.37/5", "1.37_5"},
      {"1.37\\5", "1.37_5"},
      {"1.37.5\xC3\xA9", "1.37.5_"},       // one accented letter, two bytes
      {"\xE6\x8F\x8F\xF0\x9F\x98\x80", "__"},  // three- and four-byte characters
      {"", "unknown"},
      {"A-b_C.9", "A-b_C.9"},
      {" 1.0 ", "_1.0_"},
      {"..", ".."},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_version_component(c.in), c.out) << c.in;
}

TEST(BaseDataLayout, AssetNamesAndTag) {
  EXPECT_EQ(release_asset_name("eu4", "1.37.5"), "kelm-eu4-base-snapshot-1.37.5.bin");
  EXPECT_EQ(release_asset_name("eu4", ""), "kelm-eu4-base-snapshot-unknown.bin");
  EXPECT_EQ(release_asset_name("eu4", " 1.37.5.0 "), "kelm-eu4-base-snapshot-_1.37.5.0_.bin");
  EXPECT_EQ(default_release_tag(), "v0.0.2");
  EXPECT_EQ(kSnapshotFormatVersion, "0.0.21");
}

TEST(BaseDataLayout, DataRootFromTheEnvironment) {
  TempDir dir;
  {
    ScopedEnv env;
    env.set("KELM_DATA_DIR", dir.path().string());
    EXPECT_EQ(data_root(), dir.path());
    EXPECT_EQ(installed_data_dir("eu4", "1.37.5").value(), dir.path() / "eu4" / "1.37.5");
    // The lock lies beside the version directories, not inside one, so it can be taken before the
    // version has been installed.
    EXPECT_EQ(snapshot_lock_path("eu4", ""), dir.path() / "eu4" / ".snapshot-unknown.lock");
    // Two versions that sanitise alike share one directory and one lock.
    EXPECT_EQ(installed_data_dir("eu4", "1.37 5").value(), installed_data_dir("eu4", "1.37_5").value());
    EXPECT_EQ(snapshot_lock_path("eu4", "1.37 5"), snapshot_lock_path("eu4", "1.37_5"));
  }
  {
    ScopedEnv env;
    // An empty value still counts as set: the root becomes the empty path and the result is
    // relative, with no fallback to another variable.
    env.set("KELM_DATA_DIR", "");
    EXPECT_EQ(installed_data_dir("eu4", "1.37.5").value(), std::filesystem::path("eu4") / "1.37.5");
  }
  {
    ScopedEnv env;
    // XDG_DATA_HOME is consulted once KELM_DATA_DIR is unset. It gets "kelm/data" added below it,
    // whereas KELM_DATA_DIR is used as it stands.
    env.unset("KELM_DATA_DIR");
    env.set("XDG_DATA_HOME", (dir.path() / "xdg").string());
    EXPECT_EQ(data_root(), dir.path() / "xdg" / "kelm" / "data");
  }
}

TEST(BaseDataLayout, DotOnlyVersionsAreRefused) {
  TempDir dir;
  ScopedEnv env;
  env.set("KELM_DATA_DIR", dir.path().string());
  // Sanitising keeps dots, so ".." would otherwise resolve to the data root itself and "." to the
  // whole game directory. The path and the lock functions must refuse such versions with the same
  // text.
  for (const std::string_view version : {".", "..", "...."}) {
    auto install = installed_data_dir("eu4", version);
    ASSERT_FALSE(install) << version;
    EXPECT_EQ(install.error(), fmt::format("game version `{}` cannot name a base data directory", version));
    auto lock = acquire_snapshot_lock("eu4", version, true);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error(), install.error());
  }
  // The refusal has to come before the lock creates its game directory.
  EXPECT_FALSE(std::filesystem::exists(dir / "eu4"));
  // One character that is not a dot is enough to make the name acceptable.
  EXPECT_TRUE(installed_data_dir("eu4", ".1.").has_value());
}

TEST(BaseDataLayout, StaleHintNamesTheCommandsAndTheSchemaOverride) {
  const std::string first =
      "format mismatch; installed base data is stale, rerun `kelm data install eu4 --game-version 1.37.5` or "
      "`kelm data build eu4 --from-game-path <game_root> --game-version 1.37.5 --install`";
  ScopedEnv env;
  env.unset("KELM_CWTOOLS_SCHEMA_DIR");
  EXPECT_EQ(stale_base_data_error("eu4", "1.37.5", "format mismatch"), first);
  // An empty schema directory is treated like an unset one, unlike an empty KELM_DATA_DIR.
  env.set("KELM_CWTOOLS_SCHEMA_DIR", "");
  EXPECT_EQ(stale_base_data_error("eu4", "1.37.5", "format mismatch"), first);
  env.set("KELM_CWTOOLS_SCHEMA_DIR", "/rules/eu4");
  EXPECT_EQ(stale_base_data_error("eu4", "1.37.5", "format mismatch"),
            first +
                "; the analysis rules include the CWT schema from KELM_CWTOOLS_SCHEMA_DIR=/rules/eu4, so build base "
                "data under that override into its own KELM_DATA_DIR");
}

TEST(BaseDataLayout, LockCreatesTheGameDirectoryAndKeepsTheFile) {
  TempDir dir;
  ScopedEnv env;
  // The "data" directory does not exist yet, so taking the lock has to create two levels, "data"
  // and "eu4".
  env.set("KELM_DATA_DIR", (dir / "data").string());
  {
    auto lock = acquire_snapshot_lock("eu4", "1.37.5", true);
    ASSERT_TRUE(lock) << lock.error();
    EXPECT_TRUE(lock->exclusive());
    EXPECT_EQ(lock->path(), dir / "data/eu4/.snapshot-1.37.5.lock");
  }
  // The lock object is gone by now, but its file stays behind, empty.
  const auto path = dir / "data/eu4/.snapshot-1.37.5.lock";
  ASSERT_TRUE(std::filesystem::is_regular_file(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  { std::ofstream(path, std::ios::binary) << "note"; }
  // Taking the lock again must open the existing file without truncating it, or the note just
  // written would be lost.
  auto again = acquire_snapshot_lock("eu4", "1.37.5", false);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(again->exclusive());
  EXPECT_EQ(kelm::testing::slurp(path), "note");
}

TEST(BaseDataLayout, LockDirectoryThatIsAFileFails) {
  TempDir dir;
  ScopedEnv env;
  env.set("KELM_DATA_DIR", dir.path().string());
  // A plain file takes the place of the game directory. A shared lock fails on this too, since it
  // also needs the directory for its lock file.
  dir.write("eu4", "not a directory");
  auto lock = acquire_snapshot_lock("eu4", "1.37.5", false);
  ASSERT_FALSE(lock);
  EXPECT_TRUE(lock.error().starts_with(fmt::format("failed to create base data lock directory {}: ",
                                                   (dir / "eu4").string())))
      << lock.error();
}

// Exclusive waits on shared holders of the same version (two opens in one process exclude each
// other); another version never waits.
TEST(BaseDataLayout, ExclusiveWaitsForSharedOfTheSameVersionOnly) {
  TempDir dir;
  ScopedEnv env;
  env.set("KELM_DATA_DIR", dir.path().string());
  auto shared = acquire_snapshot_lock("eu4", "1.37.5", false);
  ASSERT_TRUE(shared);
  auto other = acquire_snapshot_lock("eu4", "1.36.2", true);
  ASSERT_TRUE(other) << "another version does not wait";
  auto second_shared = acquire_snapshot_lock("eu4", "1.37.5", false);
  ASSERT_TRUE(second_shared) << "shared holders coexist";

  // The exclusive request blocks, so it runs on a thread of its own; made here, it would wait for
  // locks that this same thread holds. The flag is atomic because it is read while that thread
  // runs.
  std::atomic<bool> acquired{false};
  std::thread installer([&] {
    auto exclusive = acquire_snapshot_lock("eu4", "1.37.5", true);
    acquired = exclusive.has_value();
  });
  // The pause gives the installer time to reach its wait. On a slow machine it may not have got
  // there yet, but the flag is false then as well, so the check cannot fail by mistake.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(acquired.load());
  // Assigning an error destroys the lock held in the expected value and so releases it. One shared
  // holder is left, which must be enough to keep the installer waiting.
  shared = std::unexpected(std::string("released"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(acquired.load());
  second_shared = std::unexpected(std::string("released"));
  // The thread ends once its request has returned, so after the join the flag holds the final
  // result.
  installer.join();
  EXPECT_TRUE(acquired.load());
}

}  // namespace
}  // namespace kelm::game::eu4::base::snapshot
